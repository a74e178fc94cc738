// The host's side of the platform contract suite (platform_fixture.h).
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform_fixture.h"
#include "support/lnk_reader.h"
#include "support/scratch_machine.h"

namespace quill::test {

struct Scratch::Side {
  ScratchMachine machine{"quill-platform"};
};

Scratch::Scratch() : side_(std::make_unique<Side>()), path_("C:\\Scratch") {
  EXPECT_TRUE(platform::CreateDirectory(path_));
}

Scratch::~Scratch() = default;

void MakeReadOnly(const std::string& path) { ::chmod(host::MapPath(path).c_str(), 0444); }

struct HeldFile::Side {
  HeldHostFile held;
};

HeldFile::HeldFile(const std::string& path, const std::string& program)
    : side_(new Side{HeldHostFile(path, program)}) {}

HeldFile::~HeldFile() = default;

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(host::MapPath(folder))) {
    names.push_back(platform::Utf8ToGbk(entry.path().filename().string()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

LinkFields ReadLink(const std::string& link_path) {
  // lnkinfo prints the strings as UTF-8; the header's fixed fields are read
  // from the bytes (IconIndex at 0x38, ShowCommand at 0x3C).
  auto info = LnkInfo(link_path);
  LinkFields link;
  link.target = platform::Utf8ToGbk(LnkField(info, "Local path"));
  link.arguments = platform::Utf8ToGbk(LnkField(info, "Command line arguments"));
  link.working_directory = platform::Utf8ToGbk(LnkField(info, "Working directory"));
  link.icon_location = platform::Utf8ToGbk(LnkField(info, "Icon location"));
  const std::string bytes = ReadHostFile(link_path);
  auto int32_at = [&](size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8 |
                            static_cast<unsigned char>(bytes[at + 2]) << 16 |
                            static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 3])) << 24);
  };
  if (bytes.size() >= 0x4C) {
    link.icon_index = int32_at(0x38);
    link.show_command = int32_at(0x3C);
  }
  return link;
}

bool IsWindows64() { return host::CurrentMachineKind() == host::MachineKind::kWindows64; }

std::string CommandWritingDone(const std::string& path) {
  // A program of the machine is a POSIX program, here a script; it is given
  // the file's POSIX path (in GBK, as every text the platform takes).
  const std::string program = "C:\\Windows\\write-done.exe";
  WriteHostFile(program, "#!/bin/sh\nprintf done > \"$1\"\n");
  ::chmod(host::MapPath(program).c_str(), 0755);
  return "\"" + program + "\" \"" + platform::Utf8ToGbk(host::MapPath(path)) + "\"";
}

std::string CommandExitingWith3010() {
  // An exit status holds 8 bits on POSIX: 3010 arrives as 3010 % 256.
  const std::string program = "C:\\Windows\\exit-3010.exe";
  WriteHostFile(program, "#!/bin/sh\nexit 194\n");
  ::chmod(host::MapPath(program).c_str(), 0755);
  return program;
}

}  // namespace quill::test
