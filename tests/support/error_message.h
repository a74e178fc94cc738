// Runs a piece of code and hands back the message of the quill::Error it
// raised, so a test can compare the user-facing text in one expectation.
#pragma once

#include <string>
#include <utility>

#include "base/error.h"

namespace quill::test {

// "" when f raised nothing; any other exception passes through to the test.
template <typename F>
std::string ErrorOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const Error& e) {
    return e.message();
  }
  return "";
}

}  // namespace quill::test
