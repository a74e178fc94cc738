// Signing with the publisher's own command (osslsigncode, signtool ...): the
// packer runs it on the uninstaller before packing it and on the finished
// installer, and checks what it left.
//
// The command is split into words by the packer, never by a shell, so that
// no path or name can change what it does: words are separated by blanks and
// tabs; a blank inside double or single quotes stays in its word and the
// quotes go; no other character is special (Windows paths keep their
// backslashes). In any word, {in} stands for the file to sign and {out} for
// the file the command is to write; a command without {in} gets the path as
// its last word and signs the file in place.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quill::pack {

struct SignCommand {
  std::string command;  // UTF-8, as given
  // Starts the program words[0] with the other words as its arguments,
  // without a shell, and waits for its end: its exit code. Raises an error
  // when the program cannot be started.
  std::function<int(const std::vector<std::string>& words)> run;
};

// The words of a command; raises an error for an empty command and for a
// quote left open.
std::vector<std::string> SplitCommand(const std::string& command);

// The words with {in} and {out} put in; `writes_out` tells whether {out}
// occurs (else the command signs in place).
std::vector<std::string> CommandFor(const std::vector<std::string>& words, const std::string& in,
                                    const std::string& out, bool& writes_out);

// Signs the program at `path` (UTF-8) in place, through a file of its own
// beside it when the command writes {out}. `what` names it in errors ("the
// installer"). Refuses, leaving `path` as it was or gone, a command that
// fails, that leaves the file without an Authenticode signature, or that
// changes anything but the checksum, the certificate directory and the
// signature behind the file. The signed file gets its checksum.
void SignProgram(const SignCommand& sign, const std::string& path, const std::string& what);

}  // namespace quill::pack
