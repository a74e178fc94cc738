// Making a folder together with its missing parents: the same rules on
// every platform, over the platform's own folder calls.
#include <vector>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/platform.h"

namespace quill::platform {

// Every parent is a prefix of path that ends at one of its delimiters, so
// one scan finds them all: the work grows with the depth, not with its
// square, and nothing recurses however deep the path.
bool MakeFolders(const std::string& path) {
  std::vector<size_t> delimiters;  // '\\' and ':', never a trail byte
  for (size_t i = 0; i < path.size(); i += gbk::CharLength(path, i))
    if (path[i] == '\\' || path[i] == ':') delimiters.push_back(i);
  size_t below = delimiters.size();  // delimiters[below - 1] is the last one inside the text
  std::vector<size_t> missing;       // lengths of the folders to make, deepest first
  for (size_t length = path.size();;) {
    if (length == 0) throw Error(msg::kUnableToCreateDirectory);
    while (below > 0 && delimiters[below - 1] >= length) --below;
    if (below > 0 && delimiters[below - 1] == length - 1 && path[length - 1] == '\\') {
      --length;  // one trailing backslash goes
      --below;
    }
    if (length < 3 || DirectoryExists(path.substr(0, length))) break;
    // The parent keeps its delimiter ("C:\\" or "C:\\App\\"); a text that is
    // its own parent ("xyz:") has nothing above it to make.
    size_t parent = below > 0 ? delimiters[below - 1] + 1 : 0;
    if (parent == length) break;
    missing.push_back(length);
    length = parent;
  }
  // Another install making the same folder at the same time is no failure.
  for (size_t i = missing.size(); i-- > 0;) {
    std::string folder = path.substr(0, missing[i]);
    if (!CreateDirectory(folder) && !DirectoryExists(folder)) return false;
  }
  return true;
}

}  // namespace quill::platform
