// The installer's LoadScript on a package of 20,000 file records, as the
// stub runs it when the wizard opens: read the script block, inflate it into
// a temporary file, read every section of the profile text and add every
// record. Target: well under a second (the key list is read whole and each
// key once, where a lookup per key took quadratic time).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/stream.h"
#include "format/gzip_member.h"
#include "format/payload.h"
#include "install/engine.h"
#include "platform/host/machine.h"

namespace {

// A package as the packer writes one, without the file blocks (LoadScript
// never reads them): a 364,544-byte stub, the marker, the length, the member.
std::string PackageWithRecords(int records) {
  std::string text =
      "[LegalText]\r\nLT0=licence\r\n"
      "[Paths]\r\n%SYSNAME%=Bench\r\n%PDEST%=%PROGRAMFILES%\\Bench\r\n"
      "[Files]\r\n"
      "FILE0=%NULL%,\"setup.exe\",\"setup.exe\",364544,364544,,,,1,0,0\r\n"
      "FILE1=%NULL%,\"setup.ini\",\"setup.ini\",0,0,,,,1,0,0\r\n";
  for (int i = 2; i < records + 2; ++i) {
    std::string n = std::to_string(i);
    text += "FILE" + n + "=%PDEST%\\lib\\m" + std::to_string(i % 200) + ",\"lib\\m" + std::to_string(i % 200) +
            "\\module" + n + ".dat\",\"module" + n + ".dat\",1234,5678,0123456789ABCDEF0123456789ABCDEF," +
            "FEDCBA9876543210FEDCBA9876543210,,1,1,0\r\n";
  }
  text += "[ShortCuts]\r\nSHORTCUT1=\"%SHORTCUT%\",0,%FILE2%,\"Bench\",0,0\r\n";
  std::string member = quill::gzip::CompressToMember(text);
  std::string package(quill::payload::kStubSize, '\0');
  package += quill::payload::kMarker;
  unsigned char length[4];
  quill::PutUInt32LE(length, static_cast<uint32_t>(member.size()));
  package.append(reinterpret_cast<char*>(length), 4);
  return package + member;
}

void BM_LoadScript(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  char root[] = "/tmp/quill-bench-XXXXXX";
  if (!mkdtemp(root)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  quill::host::SetMachineRoot(root);
  const std::string package = std::string(root) + "/drive_c/setup.exe";
  std::ofstream(package, std::ios::binary) << PackageWithRecords(records);
  for (auto _ : state) {
    quill::InstallEngine engine;
    engine.set_package_path("C:\\setup.exe");
    engine.set_payload_offset(quill::payload::kStubSize);
    engine.OpenPackage();
    engine.LoadScript();
    if (engine.script().file_count() != records + 2) state.SkipWithError("records lost");
  }
  state.counters["records"] = records;
  std::filesystem::remove_all(root);
}

}  // namespace

BENCHMARK(BM_LoadScript)->Arg(2000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
