// Splitting a Windows command line into arguments, by the rules the shell's
// CommandLineToArgvW applies (and so what a started program sees):
//   - the program name (first item) ends at the next quote when it starts with
//     one, else at the first blank or control character; backslashes are
//     plain characters in it;
//   - later items end at a space or tab outside quotes; a quote toggles
//     quoting; 2n backslashes before a quote give n backslashes and the quote
//     toggles, 2n+1 give n backslashes and a literal quote; backslashes not
//     before a quote stay as they are; "" inside quotes gives one literal
//     quote and ends the quoting.
// Texts are GBK: a trail byte 0x5C is part of its character, no backslash.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill::host {

std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace quill::host
