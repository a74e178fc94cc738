// Making a folder together with its missing parents, as extraction and the
// shortcut pass need it.
#pragma once

#include <string>

namespace quill {

// Makes dir and every missing parent. An empty text raises "Unable to create
// directory"; so does a relative text whose first component (3 characters or
// more) names no existing folder, since its parent is the empty text. A folder
// that cannot be made is passed over quietly: the caller finds out when it
// tries to create a file there.
void ForceDirectories(const std::string& dir);

}  // namespace quill
