// The script line of each record kind, as saving writes it. Apart from the
// model (install_script.cpp), so that the installer stub, which never saves,
// carries none of it.
#include "base/error.h"
#include "script/install_script.h"

namespace quill {

namespace {

// True when a bare item would not read back as one item: a blank, a control
// character or a comma ends it. (A leading double quote would open a quoted
// item; no line can carry that field either way.)
bool NeedsQuotes(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if ((u >= 1 && u <= 32) || c == ',') return true;
  }
  return false;
}

// Joins items with single commas; quoted items go between double quotes with
// nothing inside escaped, as the saved scripts of packages are written.
class LineWriter {
 public:
  // A text field of the bare kind: quoted only when it must be, so that a
  // folder "%PDEST%\Help Files" or a command with a blank reads back whole.
  LineWriter& Bare(std::string_view text) {
    if (NeedsQuotes(text)) return Quoted(text);
    Separate();
    line_.append(text);
    return *this;
  }
  LineWriter& Quoted(std::string_view text) {
    Separate();
    line_.push_back('"');
    line_.append(text);
    line_.push_back('"');
    return *this;
  }
  LineWriter& Int(int32_t value) { return Bare(IntToStr(value)); }
  // A value that begins and ends with a double quote loses both when it is
  // read (a registry line whose RootKey needed quotes): a comma behind the
  // last item, which adds no item, keeps them.
  std::string Take() {
    if (line_.size() >= 2 && line_.front() == '"' && line_.back() == '"') line_.push_back(',');
    return std::move(line_);
  }

 private:
  void Separate() {
    if (started_) line_.push_back(',');
    started_ = true;
  }
  std::string line_;
  bool started_ = false;
};

}  // namespace

std::string RecordLine(const FileRecord& r) {
  return LineWriter()
      .Bare(r.folder)
      .Quoted(r.stored_name)
      .Quoted(r.target_name)
      .Int(r.stored_size)
      .Int(r.file_size)
      .Bare(r.stored_md5)
      .Bare(r.file_md5)
      .Bare(r.reserved_text)
      .Int(r.reserved_flag)
      .Int(r.compressed)
      .Int(r.group)
      .Take();
}

std::string RecordLine(const LinkRecord& r) {
  return LineWriter()
      .Quoted(r.folder)
      .Int(r.link_kind)
      .Bare(r.target)
      .Quoted(r.caption)
      .Int(r.reserved_flag)
      .Int(r.group)
      .Take();
}

std::string RecordLine(const RegistryRecord& r) {
  return LineWriter()
      .Bare(r.root_key)
      .Quoted(r.sub_key)
      .Quoted(r.value_name)
      .Int(r.value_kind)
      .Quoted(r.data)
      .Take();
}

std::string RecordLine(const CommandRecord& r) {
  return LineWriter()
      .Bare(r.command)
      .Bare(r.file_name)
      .Bare(r.parameters)
      .Bare(r.reserved_text)
      .Int(r.wait)
      .Int(r.phase)
      .Take();
}

}  // namespace quill
