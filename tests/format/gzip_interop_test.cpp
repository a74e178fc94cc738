// Members travel between our reader and writer and other gzip tools: python3's
// gzip and zlib modules and the gzip program. Each test skips when its tool
// is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "support/scratch_machine.h"
#include "test_streams.h"

namespace quill::gzip {
namespace {

using test::ReadPosixFile;
using test::WritePosixFile;
using testing::CompressibleBytes;
using testing::RandomBytes;

bool Has(const char* probe) { return std::system(probe) == 0; }
bool HasPython() { return Has("python3 -c pass >/dev/null 2>&1"); }
bool HasGzip() { return Has("gzip --version >/dev/null 2>&1"); }

class GzipInterop : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ / name; }

  static void Run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // Python code reading argv[1] as `src` bytes and writing the bytes `out`
  // to argv[2].
  void Python(const std::string& body, const std::string& from, const std::string& to) {
    std::string script = Path("run.py");
    WritePosixFile(script,
                   "import gzip, sys, zlib\n"
                   "src = open(sys.argv[1], 'rb').read()\n" +
                       body +
                       "\nopen(sys.argv[2], 'wb').write(out)\n");
    Run("python3 '" + script + "' '" + from + "' '" + to + "'");
  }

  // What zlib reads; ISA-L, where built in, must read the same.
  static std::string Inflate(const std::string& member) {
    std::string zlib = InflateWith(member, Inflater::kZlib);
    if (HasInflater(Inflater::kIsal)) {
      EXPECT_EQ(InflateWith(member, Inflater::kIsal), zlib) << "ISA-L";
    }
    return zlib;
  }

  static std::string InflateWith(const std::string& member, Inflater inflater) {
    MemoryStream input(member);
    MemoryStream output;
    ReadMember(input, output, inflater);
    EXPECT_EQ(input.Position(), static_cast<int64_t>(member.size()));
    return output.TakeData();
  }

  static std::string Sample() {
    return CompressibleBytes(300000, 21) + RandomBytes(70000, 22) + std::string(40000, 'z');
  }

  test::ScratchFolder dir_{"quill-gzip"};
};

TEST_F(GzipInterop, PythonReadsOurMembers) {
  if (!HasPython()) GTEST_SKIP() << "python3 is not installed";
  for (const std::string& data : {std::string(), std::string("abc"), Sample()}) {
    WritePosixFile(Path("in.gz"), CompressToMember(data));
    Python("out = gzip.decompress(src)", Path("in.gz"), Path("out"));
    EXPECT_EQ(ReadPosixFile(Path("out")), data);
  }
}

// The packaging tool deflates with the same settings; a member it would make
// must equal ours byte for byte.
TEST_F(GzipInterop, SameBytesAsZlibWithTheSameSettings) {
  if (!HasPython()) GTEST_SKIP() << "python3 is not installed";
  const std::string data = Sample();
  WritePosixFile(Path("data"), data);
  Python(
      "c = zlib.compressobj(-1, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY)\n"
      "out = b'\\x1f\\x8b\\x08\\x00\\x00\\x00\\x00\\x00\\x00\\x00' + c.compress(src) + "
      "c.flush()\n"
      "out += (zlib.crc32(src) & 0xffffffff).to_bytes(4, 'little')\n"
      "out += (len(src) & 0xffffffff).to_bytes(4, 'little')",
      Path("data"), Path("data.gz"));
  EXPECT_EQ(ReadPosixFile(Path("data.gz")), CompressToMember(data));
}

TEST_F(GzipInterop, WeReadPythonMembers) {
  if (!HasPython()) GTEST_SKIP() << "python3 is not installed";
  const std::string data = Sample();
  WritePosixFile(Path("data"), data);
  struct Case {
    const char* name;
    const char* code;
  };
  const Case cases[] = {
      {"gzip.compress", "out = gzip.compress(src)"},
      {"level 9 with mtime", "out = gzip.compress(src, 9, mtime=123456)"},
      {"GzipFile with FNAME",
       "import io\nb = io.BytesIO()\n"
       "with gzip.GzipFile('setup.ini', 'wb', 6, b, 99) as f: f.write(src)\n"
       "out = b.getvalue()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Python(c.code, Path("data"), Path("data.gz"));
    EXPECT_EQ(Inflate(ReadPosixFile(Path("data.gz"))), data);
  }
}

TEST_F(GzipInterop, WeReadGzipProgramMembers) {
  if (!HasGzip()) GTEST_SKIP() << "gzip is not installed";
  const std::string data = Sample();
  WritePosixFile(Path("setup.ini"), data);
  for (const char* option : {"-n", "-N"}) {
    SCOPED_TRACE(option);
    Run(std::string("gzip ") + option + " -c '" + Path("setup.ini") + "' > '" +
        Path("setup.gz") + "'");
    const std::string member = ReadPosixFile(Path("setup.gz"));
    ASSERT_GT(member.size(), 10u);
    const bool has_name = (member[3] & 0x08) != 0;
    EXPECT_EQ(has_name, std::string(option) == "-N");
    EXPECT_EQ(Inflate(member), data);
  }
}

}  // namespace
}  // namespace quill::gzip
