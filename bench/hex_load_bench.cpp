// SPDX-License-Identifier: GPL-2.0-or-later
// Loading a full 128 KB Intel HEX file (8192 data records), the file Auto
// reads again before every programming run. Target: under 5 ms.
// TQ_BENCH_HEX names where the file is written (scripts/bench-hex.sh times
// objcopy on the same file); without it a temporary file is used.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/QuietWindow.h"
#include "image/ImageFiles.h"

namespace {

using tq::bench::QuietWindow;

std::unique_ptr<tq::CodeBuffer> FullImage() {
  auto b = std::make_unique<tq::CodeBuffer>();
  uint32_t x = 0x12345678;
  for (auto& byte : b->bytes) {  // xorshift: no runs for the reader to profit from
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<uint8_t>(x);
  }
  b->pageCount = tq::kPageCountMax;
  return b;
}

const std::string& HexFile() {
  static const std::string path = [] {
    const char* wanted = std::getenv("TQ_BENCH_HEX");
    std::string p = wanted && *wanted ? wanted
                                      : (std::filesystem::temp_directory_path() /
                                         ("tq-bench-" + std::to_string(getpid()) + ".hex"))
                                            .string();
    QuietWindow win;
    tq::ResultCode rc = tq::ResultCode::Ok;
    tq::WriteIntelHex(*FullImage(), p, tq::kPageCountMax, win, rc);
    if (rc != tq::ResultCode::Ok) {
      std::fprintf(stderr, "cannot write %s\n", p.c_str());
      std::exit(1);
    }
    if (!(wanted && *wanted)) std::atexit([] { std::remove(HexFile().c_str()); });
    return p;
  }();
  return path;
}

void BM_LoadIntelHex128K(benchmark::State& state) {
  auto buffer = std::make_unique<tq::CodeBuffer>();
  buffer->fileName = HexFile();
  const auto fileSize = std::filesystem::file_size(HexFile());
  QuietWindow win;
  tq::ResultCode rc = tq::ResultCode::Ok;
  for (auto _ : state) {
    tq::LoadIntelHex(*buffer, win, rc);
    benchmark::DoNotOptimize(buffer->checksum);
  }
  if (rc != tq::ResultCode::Ok || buffer->pageCount != tq::kPageCountMax) state.SkipWithError("load failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
  state.SetItemsProcessed(state.iterations() * 8192);  // data records
}
BENCHMARK(BM_LoadIntelHex128K)->Unit(benchmark::kMillisecond);

void BM_WriteIntelHex128K(benchmark::State& state) {
  const auto image = FullImage();
  const std::string path = HexFile() + ".out";
  QuietWindow win;
  tq::ResultCode rc = tq::ResultCode::Ok;
  for (auto _ : state) tq::WriteIntelHex(*image, path, tq::kPageCountMax, win, rc);
  std::remove(path.c_str());
  if (rc != tq::ResultCode::Ok) state.SkipWithError("write failed");
}
BENCHMARK(BM_WriteIntelHex128K)->Unit(benchmark::kMillisecond);

}  // namespace
