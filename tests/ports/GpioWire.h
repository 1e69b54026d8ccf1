// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO back-end with the simulated wire and target behind its stand-in
// kernel: the real GpioLines over GpioKernel, whose two wired lines are the
// simulated wire. Used by the contract rig and by the tests of what
// diagnose says on a GPIO port.
#pragma once

#include <memory>
#include <string>

#include "ports/gpio/GpioLines.h"
#include "sim/SimWire.h"
#include "tests/ports/GpioKernel.h"

namespace tq::test {

// Lines 17 and 27, not the defaults, so that the offsets show.
constexpr unsigned kWiredSda = 17;
constexpr unsigned kWiredScl = 27;

// The simulated wire as the chip's pins see it.
class WireSide final : public GpioBusSide {
 public:
  explicit WireSide(sim::SimWire& wire) : wire_(wire) {}
  void Drive(bool pullScl, bool pullSda) override { wire_.Drive(pullScl, pullSda); }
  Levels Sample() override {
    const sim::SimWire::Levels levels = wire_.Sample();
    // With fault=no-adapter nothing is on the other end of the pins.
    if (wire_.Options().noAdapter) return {false, false};
    return {levels.scl, levels.sda};
  }

 private:
  sim::SimWire& wire_;
};

struct GpioOnWire {
  // nullptr and a reason when the simulator's options cannot be used.
  static std::unique_ptr<GpioOnWire> Make(const std::string& simOptions, const FakeGpioChip& chip,
                                          Clock& clock, std::string& error) {
    sim::SimOptions parsed;
    if (!sim::ParseSimOptions(simOptions, parsed, error)) return nullptr;
    auto made = std::unique_ptr<GpioOnWire>(new GpioOnWire(parsed, chip, clock));
    for (const std::string* problem :
         {&made->wire.Target().FlashFileError(), &made->wire.VcdFileError()}) {
      if (problem->empty()) continue;
      error = *problem;
      return nullptr;
    }
    return made;
  }

  sim::SimWire wire;
  WireSide side;
  GpioKernel kernel;
  std::unique_ptr<GpioAdapter> adapter;

 private:
  GpioOnWire(const sim::SimOptions& options, const FakeGpioChip& chip, Clock& clock)
      : wire(options, clock), side(wire), kernel({chip}) {
    kernel.Wire(side, kWiredSda, kWiredScl);
    GpioPortSettings settings;
    settings.sda = kWiredSda;
    settings.scl = kWiredScl;
    adapter = std::make_unique<GpioAdapter>(kernel, settings, clock);
  }
};

}  // namespace tq::test
