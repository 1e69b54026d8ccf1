// SPDX-License-Identifier: GPL-2.0-or-later
// diagnose's projection against the clock: on the simulated adapter, at
// the delay counts users have (150, what the start-up repair stores; 600;
// 1250, what the speed detection stores on today's machines), the Auto time
// it projects for a full 64 KB and 128 KB image against the Auto time
// measured. The benchmark's time is the
// measured Auto; the counters give the projection and their ratio. On a
// busy machine the wall time holds other programs' turns too, so the
// processor time the Auto used plus the pauses it slept is given beside it:
// what the same run takes on a quiet machine.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietWindow.h"
#include "bus/IicBus.h"
#include "bus/ParallelPortLines.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "core/WindowServices.h"
#include "flows/Diagnose.h"
#include "flows/MainCommands.h"
#include "flows/Session.h"
#include "isp/IspDevice.h"
#include "sim/SimPort.h"

namespace {

namespace fs = std::filesystem;

using tq::bench::QuietWindow;

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_AutoProjectedAgainstMeasured(benchmark::State& state) {
  const int pages = static_cast<int>(state.range(0));
  const int delayCount = static_cast<int>(state.range(1));
  std::string pattern = (fs::temp_directory_path() / "tq-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path dir = pattern;
  {
    std::ofstream ini(dir / tq::ConfigFile::kFileName);
    ini << "[INFORMATION]\nINI_VER=V1.3\nIIC_SPEED=" << delayCount << "\nPATH=" << dir.string()
        << "\n[MCU01]\nNAME=KV240/KV250\nID=" << tq::sim::kDefaultChipId << "\nPAGES=256\n";
    std::ofstream image(dir / "image.bin", std::ios::binary);
    for (int i = 0; i < pages * 512; ++i) image.put(static_cast<char>((i * 7 + 3) ^ (i >> 9)));
  }

  tq::SystemClock clock;
  std::string error;
  auto port = tq::sim::MakeSimPort("pages=256", clock, error);
  if (!port) {
    state.SkipWithError(error.c_str());
    return;
  }
  port->Trace().SetRecording(false);  // as tarnquill-cli runs it
  tq::ParallelPortAdapter adapter(*port, clock);
  tq::TIspDevice isp(adapter.Master());
  tq::ConfigFile config(dir.string());
  tq::Session session;
  QuietWindow win((dir / "image.bin").string());
  tq::MainCommands commands(session, win, isp, config, clock);
  commands.Startup("");
  commands.OpenButtonClick();

  double projected = 0;
  double measured = 0;
  double quiet = 0;
  double accessUs = 0;
  double delayUs = 0;
  const tq::BusWorkload work = tq::AutoWorkload(pages);
  const double waits = static_cast<double>(work.pauseMs) / 1000.0;
  for (auto _ : state) {
    isp.PortAccess(true);
    const tq::BusCost cost = adapter.Master().MeasureCost(clock);
    isp.PortAccess(false);
    const double projection = cost.Seconds(work);
    accessUs += cost.accessUs.value_or(0);
    delayUs += cost.delayUnitUs.value_or(0);

    const double cpuStart = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    commands.AutoButtonClick();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    quiet += ProcessCpuSeconds() - cpuStart + waits;
    if (session.resultCode != tq::ResultCode::Ok)
      state.SkipWithError(("Auto failed: " + win.error).c_str());
    state.SetIterationTime(took);
    projected += projection;
    measured += took;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["projected_s"] = projected / n;
  state.counters["measured_s"] = measured / n;
  state.counters["ratio"] = projected / measured;
  state.counters["cpu_plus_waits_s"] = quiet / n;
  state.counters["access_us"] = accessUs / n;
  state.counters["delay_unit_us"] = delayUs / n;
  state.counters["ratio_quiet"] = projected / quiet;
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_AutoProjectedAgainstMeasured)
    ->ArgsProduct({{128, 256}, {150, 600, 1250}})
    ->ArgNames({"pages", "iic_speed"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
