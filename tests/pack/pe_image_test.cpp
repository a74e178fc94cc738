// The program writer: a small PE32 program laid out as the linker lays out
// the stub (headers, code, resources, relocations last), its resources
// rebuilt, its checksum, the publisher's resources and the checks of a
// signing command's work. The real stub is read by independent tools in
// tests/cli.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/error.h"
#include "pack/pe_image.h"
#include "pack/publisher_resources.h"
#include "pack/resource_tree.h"
#include "pack/signing.h"
#include "support/error_message.h"
#include "support/scratch_machine.h"

namespace quill::test {
namespace {

using namespace quill::pack;

constexpr uint32_t kText = 0x1000, kResources = 0x2000;
constexpr uint32_t kSectionTable = 0x40 + 24 + 224;

ResourceName Named(const char16_t* text) { return {true, text, 0}; }

// The resources of the fixture: a named type, a named and two numbered
// entries, two languages, a code page, and an old version resource.
ResourceTree FixtureResources() {
  ResourceTree tree;
  tree[ResourceName::Id(24)][ResourceName::Id(1)][1033] = {"<assembly/>", 0};
  tree[ResourceName::Id(10)][ResourceName::Id(201)][1033] = {std::string(3000, 'j'), 0};
  tree[ResourceName::Id(10)][Named(u"BANNER")][2052] = {"banner", 936};
  tree[ResourceName::Id(10)][Named(u"BANNER")][1033] = {"banner en", 0};
  tree[Named(u"QUILL")][ResourceName::Id(7)][0] = {"x", 0};
  tree[ResourceName::Id(kVersionResource)][ResourceName::Id(1)][1033] = {"old version", 0};
  return tree;
}

std::string Relocations(uint32_t page, std::initializer_list<uint16_t> offsets) {
  std::string block(8, '\0');
  PutU32(block, 0, page);
  for (uint16_t offset : offsets) block += std::string{static_cast<char>(offset), static_cast<char>(0x30 | offset >> 8)};
  if (block.size() % 4) block += std::string(2, '\0');
  PutU32(block, 4, static_cast<uint32_t>(block.size()));
  return block;
}

struct FixtureParts {
  ResourceTree resources = FixtureResources();
  std::string relocations = Relocations(kText, {0x10, 0x20});
  bool extra_section = false;  // a section behind the relocations
};

// Headers (512 bytes), .text, .rsrc, .reloc (and .extra); FileAlignment 512,
// SectionAlignment 4096.
std::string Program(const FixtureParts& parts = {}) {
  std::string file(0x200, '\0');
  file[0] = 'M', file[1] = 'Z';
  PutU32(file, 0x3C, 0x40);
  PutU32(file, 0x40, 0x00004550);
  const int sections = parts.extra_section ? 4 : 3;
  PutU16(file, 0x44, 0x14C);
  PutU16(file, 0x46, static_cast<uint16_t>(sections));
  PutU16(file, 0x54, 224);
  const uint32_t opt = 0x58;
  PutU16(file, opt, 0x10B);
  PutU32(file, opt + 32, 0x1000);
  PutU32(file, opt + 36, 0x200);
  PutU32(file, opt + 60, 0x200);
  PutU32(file, opt + 92, 16);
  struct Part { const char* name; std::string bytes; uint32_t characteristics; };
  std::string resources = WriteResources(parts.resources, kResources);
  std::vector<Part> contents{{".text", std::string(0x300, 'T'), 0x60000020},
                             {".rsrc", resources, 0xC0000040},
                             {".reloc", parts.relocations, 0x42000040}};
  if (parts.extra_section) contents.push_back({".extra", "extra", 0x40000040});
  uint32_t address = kText, initialized = 0;
  for (size_t i = 0; i < contents.size(); ++i) {
    const Part& p = contents[i];
    const uint32_t header = kSectionTable + 40 * static_cast<uint32_t>(i);
    const uint32_t raw = AlignUp(static_cast<uint32_t>(p.bytes.size()), 0x200);
    file.replace(header, std::string_view(p.name).size(), p.name);
    PutU32(file, header + 8, static_cast<uint32_t>(p.bytes.size()));
    PutU32(file, header + 12, address);
    PutU32(file, header + 16, raw);
    PutU32(file, header + 20, static_cast<uint32_t>(file.size()));
    PutU32(file, header + 36, p.characteristics);
    if (p.characteristics & kInitializedData) initialized += raw;
    if (i == 1) PutU32(file, opt + 96 + 8 * kResourceDirectory, address), PutU32(file, opt + 100 + 8 * kResourceDirectory, static_cast<uint32_t>(p.bytes.size()));
    if (i == 2) PutU32(file, opt + 96 + 8 * kRelocationDirectory, address), PutU32(file, opt + 100 + 8 * kRelocationDirectory, static_cast<uint32_t>(p.bytes.size()));
    file += p.bytes;
    file.resize(AlignUp(static_cast<uint32_t>(file.size()), 0x200), '\0');
    address = AlignUp(address + static_cast<uint32_t>(p.bytes.size()), 0x1000);
  }
  PutU32(file, opt + 8, initialized);
  PutU32(file, opt + 56, address);
  return file;
}

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  GetU32(bytes, at, v);
  return v;
}

TEST(PeImageTest, HeadersOfProgramsAndOfWhatIsNone) {
  std::string program = Program();
  std::optional<PeHeaders> h = ReadPeHeaders(program);
  ASSERT_TRUE(h);
  EXPECT_FALSE(h->pe32_plus);
  ASSERT_EQ(h->sections.size(), 3u);
  EXPECT_EQ(h->sections[1].name, ".rsrc");
  EXPECT_EQ(h->image_end(), program.size());
  EXPECT_EQ(ResourceSection(*h), &h->sections[1]);

  std::string wrong_magic = program, no_table = program.substr(0, kSectionTable + 20);
  PutU16(wrong_magic, 0x58, 0x107);
  for (const std::string& none : {std::string(), std::string("Quill placeholder stub: no Windows stub\r\n"),
                                  std::string("MZ") + std::string(100, '\1'), wrong_magic, no_table})
    EXPECT_FALSE(ReadPeHeaders(none)) << none.size() << " bytes";
}

TEST(PeImageTest, ResourcesReadBackAsWritten) {
  std::string program = Program();
  EXPECT_EQ(ReadResources(program, *ReadPeHeaders(program), "p.exe"), FixtureResources());
  // A tree whose offsets lead outside its section is refused, not followed.
  std::optional<PeHeaders> h = ReadPeHeaders(program);
  std::string damaged = program;
  PutU32(damaged, h->sections[1].raw_offset + 16 + 4, 0x80000000u | 0x7FFF0);
  EXPECT_NE(ErrorOf([&] { ReadResources(damaged, *h, "p.exe"); }).find("cannot be read"), std::string::npos);
}

TEST(PeImageTest, TheChecksumIsTheSameInAnyPiecesAndSkipsItsField) {
  // Words 0x0201 + 0x0403 + 0x0605, plus the length; a carry folds back in.
  for (auto [bytes, expected] : {std::pair{std::string("\1\2\3\4\5\6"), 0x0C09u + 6},
                                 std::pair{std::string("\xFF\xFF\x02\x00", 4), 0x0002u + 4},
                                 std::pair{std::string("\1\2\3"), 0x0201u + 0x03 + 3}}) {
    PeChecksum whole(1000);
    whole.Add(bytes);
    EXPECT_EQ(whole.Finish(), expected);
  }
  std::string program = Program();
  PeChecksum whole(ReadPeHeaders(program)->checksum_at());
  whole.Add(program);
  for (size_t cut : {size_t{1}, size_t{0x57 + 64 + 1}, size_t{0x57 + 64 + 3}, program.size() - 1}) {
    PeChecksum pieces(ReadPeHeaders(program)->checksum_at());
    pieces.Add(std::string_view(program).substr(0, cut));
    pieces.Add(std::string_view(program).substr(cut));
    EXPECT_EQ(pieces.Finish(), whole.Finish()) << cut;
  }
  SetPeChecksum(program, *ReadPeHeaders(program));
  PeChecksum again(ReadPeHeaders(program)->checksum_at());
  again.Add(program);
  EXPECT_EQ(again.Finish(), whole.Finish());
  EXPECT_EQ(U32(program, ReadPeHeaders(program)->checksum_at()), whole.Finish());
}

class PublisherTest : public ::testing::Test {
 protected:
  // An .ico of a bitmap and a PNG image.
  std::string Icon() {
    std::string bitmap(40, '\0'), png = std::string("\x89PNG\r\n\x1a\n") + std::string(5000, 'p');
    PutU32(bitmap, 0, 40);
    bitmap += std::string(1000, 'b');
    std::string ico(6 + 32, '\0');
    PutU16(ico, 2, 1);
    PutU16(ico, 4, 2);
    uint32_t at = static_cast<uint32_t>(ico.size());
    for (int i = 0; i < 2; ++i) {
      const std::string& image = i == 0 ? bitmap : png;
      ico[6 + 16 * i] = static_cast<char>(i == 0 ? 16 : 0);
      PutU16(ico, 6 + 16 * i + 4, 1);
      PutU16(ico, 6 + 16 * i + 6, 32);
      PutU32(ico, 6 + 16 * i + 8, static_cast<uint32_t>(image.size()));
      PutU32(ico, 6 + 16 * i + 12, at);
      at += static_cast<uint32_t>(image.size());
    }
    return ico + bitmap + png;
  }

  ScratchFolder dir_{"quill-pe"};
};

TEST_F(PublisherTest, ResourcesGrowInPlaceAndTheRelocationsMoveBehindThem) {
  const std::string program = Program();
  const PeHeaders before = *ReadPeHeaders(program);
  WritePosixFile(dir_ / "app.ico", Icon());
  VersionInfo version = InstallerVersion({.product_version = "2.1"}, "示例");
  std::string out = WithPublisherResources(program, before, version, dir_ / "app.ico", "p.exe");
  std::optional<PeHeaders> after = ReadPeHeaders(out);
  ASSERT_TRUE(after);
  const PeSection &rsrc = after->sections[1], &reloc = after->sections[2];
  EXPECT_GT(rsrc.virtual_size, before.sections[1].virtual_size);
  EXPECT_EQ(rsrc.raw_size, AlignUp(rsrc.virtual_size, 0x200));
  EXPECT_EQ(reloc.virtual_address, AlignUp(rsrc.virtual_address + rsrc.virtual_size, 0x1000));
  EXPECT_EQ(reloc.raw_offset, rsrc.raw_offset + rsrc.raw_size);
  EXPECT_EQ(out.size(), reloc.raw_offset + reloc.raw_size);
  EXPECT_EQ(after->directory(kRelocationDirectory).address, reloc.virtual_address);
  EXPECT_EQ(after->directory(kResourceDirectory).size, rsrc.virtual_size);
  EXPECT_EQ(U32(out, after->size_of_image_at()), AlignUp(reloc.virtual_address + reloc.virtual_size, 0x1000));
  EXPECT_EQ(U32(out, after->initialized_data_at()), U32(program, before.initialized_data_at()) +
                                                        rsrc.raw_size - before.sections[1].raw_size);
  // Code and relocations as they were.
  EXPECT_EQ(out.substr(0x200, 0x400), program.substr(0x200, 0x400));
  EXPECT_EQ(out.substr(reloc.raw_offset, 12), Relocations(kText, {0x10, 0x20}));

  ResourceTree tree = ReadResources(out, *after, "p.exe"), expected = FixtureResources();
  EXPECT_EQ(tree[ResourceName::Id(kVersionResource)],
            (ResourceNames{{ResourceName::Id(1), {{0x0804, {VersionResource(version), 0}}}}}));
  IconGroup icon = ReadIcon(Icon(), "app.ico", 1);
  EXPECT_EQ(tree[ResourceName::Id(kIconGroupResource)][ResourceName::Id(1)][0x0804].bytes, icon.group);
  EXPECT_EQ(tree[ResourceName::Id(kIconResource)][ResourceName::Id(2)][0x0804].bytes, icon.images[1]);
  for (uint16_t type : {kVersionResource, kIconGroupResource, kIconResource}) {
    tree.erase(ResourceName::Id(type));
    expected.erase(ResourceName::Id(type));
  }
  EXPECT_EQ(tree, expected);  // everything else untouched
}

TEST_F(PublisherTest, LayoutsThatCannotBeRewrittenAreRefused) {
  FixtureParts extra, into_resources;
  extra.extra_section = true;
  into_resources.relocations = Relocations(kResources, {0x8});
  std::string signed_program = Program(), trailing = Program() + "overlay";
  PutU32(signed_program, 0x58 + 96 + 8 * kCertificateDirectory, 0x10000);
  PutU32(signed_program, 0x58 + 100 + 8 * kCertificateDirectory, 0x100);
  std::string no_resources = Program();
  PutU32(no_resources, 0x58 + 96 + 8 * kResourceDirectory, 0);
  for (auto [program, why] : {std::pair{Program(extra), "sections other than the relocations"},
                              std::pair{Program(into_resources), "a relocation lies in its resources"},
                              std::pair{signed_program, "it is signed"},
                              std::pair{trailing, "data behind its sections"},
                              std::pair{no_resources, "no resource section"}}) {
    std::string message = ErrorOf([&] { WithPublisherResources(program, *ReadPeHeaders(program), {}, "", "p.exe"); });
    EXPECT_NE(message.find(why), std::string::npos) << message;
  }
}

TEST(VersionTest, NumbersOfVersionTexts) {
  using N = std::array<uint16_t, 4>;
  for (auto [text, numbers] : {std::pair{"", N{}}, std::pair{"2.1", N{2, 1, 0, 0}}, std::pair{"2.1.0.5", N{2, 1, 0, 5}},
                               std::pair{"2.1 beta", N{2, 1, 0, 0}}, std::pair{"3.", N{3, 0, 0, 0}},
                               std::pair{"65535.0", N{65535, 0, 0, 0}}})
    EXPECT_EQ(VersionNumbers(text, "FileVersion"), numbers) << text;
  for (const char* bad : {"v2", "beta", "65536", "1.2.3.4.5"})
    EXPECT_NE(ErrorOf([&] { VersionNumbers(bad, "FileVersion"); }).find("FileVersion \""), std::string::npos) << bad;
}

TEST_F(PublisherTest, IconFilesThatAreNoneAreRefused) {
  std::string icon = Icon(), cut = icon.substr(0, icon.size() - 1), text_image = icon, empty = icon.substr(0, 6);
  text_image[6 + 16 + 12] = static_cast<char>(8);  // the PNG entry points into the directory
  PutU16(empty, 4, 0);
  for (auto [ico, why] : {std::pair{std::string("GIF89a"), "is no .ico file"}, std::pair{empty, "holds no image"},
                          std::pair{cut, "is cut short"},
                          std::pair{text_image, "neither a bitmap nor PNG"}})
    EXPECT_NE(ErrorOf([&] { ReadIcon(ico, "app.ico", 1); }).find(why), std::string::npos) << why;
}

TEST(SignCommandTest, WordsAndThePathsPutIn) {
  using W = std::vector<std::string>;
  for (auto [command, words] :
       {std::pair{"sign  -in {in}\t-out {out}", W{"sign", "-in", "{in}", "-out", "{out}"}},
        std::pair{"\"C:\\Program Files\\signtool.exe\" sign /f 'my key.pfx'",
                  W{"C:\\Program Files\\signtool.exe", "sign", "/f", "my key.pfx"}},
        std::pair{"tool -pass \"\" -n a\"b c\"d", W{"tool", "-pass", "", "-n", "ab cd"}}})
    EXPECT_EQ(SplitCommand(command), words) << command;
  EXPECT_NE(ErrorOf([] { SplitCommand("tool 'open"); }).find("quote open"), std::string::npos);
  EXPECT_NE(ErrorOf([] { SplitCommand(" \t"); }).find("empty"), std::string::npos);

  bool writes_out = true;
  EXPECT_EQ(CommandFor({"s", "-in={in}", "{out}"}, "a b;$(x)", "o", writes_out), (W{"s", "-in=a b;$(x)", "o"}));
  EXPECT_TRUE(writes_out);
  EXPECT_EQ(CommandFor({"signtool", "sign"}, "setup.exe", "o", writes_out), (W{"signtool", "sign", "setup.exe"}));
  EXPECT_FALSE(writes_out);
}

// What a signing tool does: an 8-aligned WIN_CERTIFICATE behind the file,
// the certificate directory and a checksum of its own.
void AddSignature(const std::string& from, const std::string& to, bool change_a_byte = false) {
  std::string file = ReadPosixFile(from);
  const PeHeaders h = *ReadPeHeaders(file);
  if (change_a_byte) file[0x300] ^= 1;
  file.resize(AlignUp(static_cast<uint32_t>(file.size()), 8), '\0');
  std::string certificate(64, 'c');
  PutU32(certificate, 0, 64);
  PutU16(certificate, 4, 0x0200);
  PutU16(certificate, 6, 2);
  PutU32(file, h.directory_at(kCertificateDirectory), static_cast<uint32_t>(file.size()));
  PutU32(file, h.directory_at(kCertificateDirectory) + 4, 64);
  PutU32(file, h.checksum_at(), 0x1234);
  WritePosixFile(to, file + certificate);
}

TEST_F(PublisherTest, SigningIsCheckedForWhatTheCommandLeft) {
  enum Run { kSignsOut, kSignsInPlace, kFails, kSignsNothing, kChangesAByte };
  struct Case { Run run; const char* command; const char* why; };
  for (const Case& c : {Case{kSignsOut, "tool -in {in} -out {out}", ""}, Case{kSignsInPlace, "tool", ""},
                        Case{kFails, "tool", "(tool) failed on the installer with exit code 3"},
                        Case{kSignsNothing, "tool", "left the installer without a signature"},
                        Case{kChangesAByte, "tool {in} {out}", "changed the installer beyond adding its signature"}}) {
    SCOPED_TRACE(c.command);
    const std::string path = dir_ / "setup.exe", unsigned_bytes = Program() + "payload";
    WritePosixFile(path, unsigned_bytes);
    SignCommand sign{c.command, [&](const std::vector<std::string>& words) {
                       if (c.run == kFails) return 3;
                       if (c.run == kSignsInPlace) AddSignature(words.back(), words.back());
                       if (c.run == kSignsOut || c.run == kChangesAByte)
                         AddSignature(words[words.size() - 3 + (c.run == kChangesAByte)], words.back(),
                                      c.run == kChangesAByte);
                       return 0;
                     }};
    std::string message = ErrorOf([&] { SignProgram(sign, path, "the installer"); });
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(path + ".signed"));
    if (*c.why) continue;
    std::string signed_file = ReadPosixFile(path);
    EXPECT_EQ(signed_file.size(), AlignUp(static_cast<uint32_t>(unsigned_bytes.size()), 8) + 64);
    const PeHeaders h = *ReadPeHeaders(signed_file);
    PeChecksum checksum(h.checksum_at());
    checksum.Add(signed_file);
    EXPECT_EQ(U32(signed_file, h.checksum_at()), checksum.Finish());  // set again over the signed file
  }
}

}  // namespace
}  // namespace quill::test
