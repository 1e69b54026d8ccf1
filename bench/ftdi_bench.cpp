// SPDX-License-Identifier: GPL-2.0-or-later
// What an Auto of 64 KB (erase, then every page written and read back to
// compare it) takes through an FTDI adapter, beside the parallel port,
// both modelled in the same run on the simulated target. Each benchmark's
// time is the modelled time of the Auto, its pauses included; the counters
// give the USB round trips and what diagnose would project.
//
// The FTDI model is the fake device's (ports/ftdi/FakeFtdi.h): one USB round
// trip of 125 us for each write and the read of its answers, command bytes
// over the link at 40 MB/s, every MPSSE command 100 ns to take in, clocks
// of the chip's timer (the delay units) at the divisor the port's khz sets,
// the chip waiting on SCL as long as the target holds it. The host's own
// time is not counted.
//
// The parallel-port model counts what the bit-banged master does on the
// simulated port: 1.5 us for each port access, and a delay unit at
// IIC_SPEED 1250 as long as the speed detection takes it to be when it
// settles there: a burst of 100 clock periods (200 delay units and 203 port
// accesses) lasting 1/1700 s, so one unit is (588.2 - 203 x 1.5) / 200 =
// 1.419 us.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/QuietWindow.h"
#include "bus/ParallelPortLines.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "core/WindowServices.h"
#include "flows/Diagnose.h"
#include "flows/MainCommands.h"
#include "flows/Session.h"
#include "isp/IspDevice.h"
#include "ports/ftdi/FakeFtdi.h"
#include "ports/ftdi/FtdiAdapter.h"
#include "sim/SimPort.h"
#include "sim/SimWire.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 128;  // 64 KB, the default simulated chip
constexpr double kPortAccessUs = 1.5;
constexpr double kBurstsPerSecondAtThreshold = 1700;
constexpr double kBurstDelayUnits = 200;
constexpr double kBurstAccesses = 203;
const double kDelayUnitUsAt1250 =
    (1e6 / kBurstsPerSecondAtThreshold - kBurstAccesses * kPortAccessUs) / kBurstDelayUnits;

using tq::bench::QuietWindow;

// A folder with tarnquil.ini (one MCU row, the simulated chip's) and a
// 64 KB image; removed with the object.
class Bench {
 public:
  explicit Bench(int iicSpeed) {
    std::string pattern = (fs::temp_directory_path() / "tq-ftdi-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    std::ofstream ini(dir / tq::ConfigFile::kFileName);
    ini << "[INFORMATION]\nINI_VER=V1.3\nIIC_SPEED=" << iicSpeed << "\nPATH=" << dir.string()
        << "\n[MCU01]\nNAME=KV230\nID=" << tq::sim::kDefaultChipId << "\nPAGES=" << kPages << "\n";
    std::ofstream image(dir / "image.bin", std::ios::binary);
    for (int i = 0; i < kPages * 512; ++i) image.put(static_cast<char>((i * 7 + 3) ^ (i >> 9)));
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  bool Ok() const { return !dir.empty(); }
  std::string Image() const { return (dir / "image.bin").string(); }
  fs::path dir;
};

// One Auto through the commands, as tarnquill-cli runs it; false when it
// did not program the chip.
bool RunAuto(tq::Adapter& adapter, const Bench& bench, tq::Clock& clock,
             const std::function<void()>& before, std::string& why) {
  tq::TIspDevice isp(adapter.Master());
  tq::ConfigFile config(bench.dir.string());
  tq::Session session;
  QuietWindow win(bench.Image());
  tq::MainCommands commands(session, win, isp, config, clock);
  commands.Startup("");
  commands.OpenButtonClick();
  before();
  commands.AutoButtonClick();
  why = win.error.empty() ? win.last : win.error;
  return session.resultCode == tq::ResultCode::Ok;
}

void BM_Auto64K_Ftdi(benchmark::State& state) {
  const int khz = static_cast<int>(state.range(0));
  const auto chip =
      state.range(1) == 2232 ? tq::ftdi::FtdiChip::Ft2232h : tq::ftdi::FtdiChip::Ft232h;
  Bench bench(150);
  if (!bench.Ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  double modelled = 0, trips = 0, projected = 0, written = 0;
  for (auto _ : state) {
    tq::VirtualClock clock;
    tq::sim::SimWire wire(tq::sim::SimOptions{}, clock);
    wire.Trace().SetRecording(false);
    tq::ftdi::FakeFtdi device(wire, clock, chip);
    tq::ftdi::FtdiPortOptions options;
    options.khz = khz;
    tq::ftdi::FtdiAdapter adapter(device, options, clock);
    int64_t startUs = 0, startTrips = 0, startBytes = 0;
    tq::BusCost cost;
    std::string why;
    const bool ok = RunAuto(
        adapter, bench, clock,
        [&] {
          // diagnose's projection, from what the bus shows when it is measured
          adapter.Master().PortAccess(true);
          cost = adapter.Master().MeasureCost(clock);
          adapter.Master().PortAccess(false);
          startUs = clock.NowUs();
          startTrips = device.RoundTrips();
          startBytes = device.BytesWritten();
        },
        why);
    if (!ok) {
      state.SkipWithError(("Auto failed: " + why).c_str());
      return;
    }
    const double seconds = static_cast<double>(clock.NowUs() - startUs) / 1e6;
    state.SetIterationTime(seconds);
    modelled += seconds;
    trips += static_cast<double>(device.RoundTrips() - startTrips);
    written += static_cast<double>(device.BytesWritten() - startBytes);
    projected += cost.Seconds(tq::AutoWorkload(kPages));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["modelled_s"] = modelled / n;
  state.counters["round_trips"] = trips / n;
  state.counters["round_trips_per_page"] = trips / n / kPages;
  state.counters["usb_MB_written"] = written / n / 1e6;
  state.counters["diagnose_projects_s"] = projected / n;
}
BENCHMARK(BM_Auto64K_Ftdi)
    ->ArgsProduct({{100, 400}, {232, 2232}})
    ->ArgNames({"khz", "ft"})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_Auto64K_ParallelPort(benchmark::State& state) {
  // Run with no delay loop at all (IIC_SPEED 0): the delay units are
  // counted, and their time comes from the model.
  Bench bench(0);
  if (!bench.Ok()) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  double modelled = 0;
  for (auto _ : state) {
    tq::VirtualClock clock;
    std::string error;
    auto port = tq::sim::MakeSimPort("", clock, error);
    if (!port) {
      state.SkipWithError(error.c_str());
      return;
    }
    port->Trace().SetRecording(false);
    tq::ParallelPortAdapter adapter(*port, clock);
    int64_t startUs = 0;
    std::string why;
    const bool ok = RunAuto(
        adapter, bench, clock,
        [&] {
          adapter.Bus().ResetCounters();
          startUs = clock.NowUs();
        },
        why);
    if (!ok) {
      state.SkipWithError(("Auto failed: " + why).c_str());
      return;
    }
    const tq::BusCounters& counted = adapter.Bus().Counters();
    const double pauses = static_cast<double>(clock.NowUs() - startUs) / 1e6;
    const double seconds = pauses + (static_cast<double>(counted.lineAccesses) * kPortAccessUs +
                                     static_cast<double>(counted.delayUnits) * kDelayUnitUsAt1250) /
                                        1e6;
    state.SetIterationTime(seconds);
    modelled += seconds;
    state.counters["port_accesses"] = static_cast<double>(counted.lineAccesses);
    state.counters["delay_units"] = static_cast<double>(counted.delayUnits);
  }
  state.counters["modelled_s"] = modelled / static_cast<double>(state.iterations());
  state.counters["delay_unit_us"] = kDelayUnitUsAt1250;
}
BENCHMARK(BM_Auto64K_ParallelPort)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
