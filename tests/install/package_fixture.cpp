#include "package_fixture.h"

#include <filesystem>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "platform/host/machine.h"

namespace quill::test {

std::string MachineTest::Host(const std::string& windows_path) const {
  return host::MapPath(windows_path);
}

bool MachineTest::HostFileExists(const std::string& windows_path) const {
  return std::filesystem::is_regular_file(Host(windows_path));
}

std::string MachineTest::ReadRootFile(const std::string& name) const {
  return ReadPosixFile(*machine_ / name);
}

PackageBuilder& PackageBuilder::Path(const std::string& name, const std::string& value) {
  paths_.emplace_back(name, value);
  return *this;
}

PackageBuilder& PackageBuilder::Raw(const std::string& target, const std::string& content,
                                    int32_t group) {
  Block block;
  block.target = target;
  block.data = content;
  block.group = group;
  return Add(block);
}

PackageBuilder& PackageBuilder::RawWithMd5(const std::string& target, const std::string& content,
                                           const std::string& md5) {
  Block block;
  block.target = target;
  block.data = content;
  block.stored_md5 = md5;
  return Add(block);
}

PackageBuilder& PackageBuilder::Gzip(const std::string& target, const std::string& content,
                                     int32_t group) {
  Block block;
  block.target = target;
  block.data = gzip::CompressToMember(content);
  block.compressed = 1;
  block.group = group;
  return Add(block);
}

std::string PackageBuilder::ScriptText() const {
  std::string text;
  if (!paths_.empty()) {
    text += "[Paths]\r\n";
    for (const auto& [name, value] : paths_) text += name + "=" + value + "\r\n";
  }
  text += "[Files]\r\n";
  text += "FILE0=%NULL%,\"\",\"\",364544,364544,,,,0,0,0\r\n";
  text += "FILE1=%NULL%,\"\",\"\",0,0,,,,0,0,0\r\n";
  for (size_t i = 0; i < blocks_.size(); ++i) {
    const Block& b = blocks_[i];
    int64_t size = b.stored_size.value_or(static_cast<int64_t>(b.data.size()));
    text += "FILE" + std::to_string(i + 2) + "=" + b.folder + ",\"" + b.target + "\",\"" +
            b.target + "\"," + std::to_string(size) + "," + std::to_string(b.file_size) + "," + b.stored_md5 + ",,,0," + std::to_string(b.compressed) +
            "," + std::to_string(b.group) + "\r\n";
  }
  if (!commands_.empty()) {
    text += "[ShellExecute]\r\n";
    for (size_t i = 0; i < commands_.size(); ++i)
      text += "CMD" + std::to_string(i) + "=" + commands_[i] + "\r\n";
  }
  return text;
}

std::string PackageBuilder::Bytes() const {
  MemoryStream out;
  std::string stub(static_cast<size_t>(offset_), 'S');
  out.WriteBuffer(stub.data(), stub.size());
  out.WriteBuffer(marker_.data(), marker_.size());
  std::string member = has_member_ ? member_ : gzip::CompressToMember(ScriptText());
  WriteInt32LE(out, static_cast<int32_t>(member.size()));
  out.WriteBuffer(member.data(), member.size());
  for (const Block& b : blocks_) {
    out.WriteBuffer(marker_.data(), marker_.size());
    out.WriteBuffer(b.data.data(), b.data.size());
  }
  out.WriteBuffer(trailer_.data(), trailer_.size());
  return out.TakeData();
}

void OpenAndLoad(InstallEngine& engine, int32_t offset) {
  engine.set_package_path(kPackagePath);
  engine.set_payload_offset(offset);
  engine.OpenPackage();
  engine.LoadScript();
}

}  // namespace quill::test
