// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO back-end's own cost per line access and per bit, over a stand-in
// for the kernel that answers every call at once. Cost model: on a board
// each access is one ioctl on /dev/gpiochipN, 1 to 7 us on a Raspberry Pi's
// own controller and milliseconds through an I2C or USB expander; none of
// that is here. What is measured is what GpioLines and the bus master add
// to it, which must stay far below a microsecond (aim: under 50 ns per
// access) so that the bus speed on a board is the kernel's, never ours.
#include <benchmark/benchmark.h>

#include <string>

#include "bus/IicBus.h"
#include "core/Clock.h"
#include "ports/gpio/GpioLines.h"

namespace {

// One chip with every line free; a read gives the released level.
class NullGpio final : public tq::GpiodCalls {
 public:
  std::vector<std::string> ChipPaths() override { return {"/dev/gpiochip0"}; }
  int OpenChip(const std::string&) override { return 0; }
  int ChipInfo(int, tq::GpioChipInfo& info) override {
    info = {"gpiochip0", "null", 64};
    return 0;
  }
  int LineInfo(int, unsigned, tq::GpioLineInfo& info) override {
    info = {};
    return 0;
  }
  int RequestLine(int, unsigned offset, const tq::GpioLineConfig&, const std::string&) override {
    return static_cast<int>(offset);
  }
  int Reconfigure(int, const tq::GpioLineConfig& config) override {
    benchmark::DoNotOptimize(config.value);
    return 0;
  }
  int SetValue(int, int value) override {
    benchmark::DoNotOptimize(value);
    return 0;
  }
  int GetValue(int) override { return 1; }
  void ReleaseLine(int) override {}
  void CloseChip(int) override {}
};

void BM_LineAccess(benchmark::State& state) {
  NullGpio kernel;
  tq::VirtualClock clock;
  tq::GpioPortSettings settings;
  settings.emulate = state.range(0) != 0;
  tq::GpioLines lines(kernel, settings, clock);
  int level = 0;
  for (auto _ : state) {
    lines.SetScl(level);
    benchmark::DoNotOptimize(lines.GetSda());
    level ^= 1;
  }
  state.counters["s_per_access"] = benchmark::Counter(
      static_cast<double>(state.iterations() * 2),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LineAccess)->Arg(0)->Arg(1)->ArgName("emulated");

void BM_WriteByte(benchmark::State& state) {
  NullGpio kernel;
  tq::VirtualClock clock;
  tq::GpioLines lines(kernel, {}, clock);
  tq::TIicBus bus(lines);
  bus.SetDelayCount(0);
  uint8_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bus.WriteByte(value++));
  state.counters["s_per_bit"] = benchmark::Counter(
      static_cast<double>(state.iterations() * 9),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteByte);

}  // namespace
