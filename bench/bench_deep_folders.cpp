// Making a folder N levels deep and creating a file at the bottom, on a host
// machine: the time per level should stay flat as N grows (a walk from the
// root per level would make it grow with N).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host/machine.h"
#include "platform/platform.h"

namespace {

const std::string& Root() {
  static std::string root = [] {
    char pattern[] = "/tmp/quill-bench-deep-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(Root(), ignored);
    });
    return std::string(pattern);
  }();
  return root;
}

void BM_DeepFolder(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  std::string folder = "C:\\deep";
  for (int i = 0; i < depth; ++i) folder += "\\d";
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ignored;
    std::filesystem::remove_all(Root() + "/drive_c/deep", ignored);
    quill::host::SetMachineRoot(Root());
    state.ResumeTiming();
    quill::platform::MakeFolders(folder);
    quill::platform::CreateFileExclusive(folder + "\\file" + std::to_string(run++));
    if (!quill::platform::DirectoryExists(folder)) state.SkipWithError("the folder was not made");
  }
  state.counters["levels"] = depth;
  state.counters["per_level"] =
      benchmark::Counter(static_cast<double>(depth), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeepFolder)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
