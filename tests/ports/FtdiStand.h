// SPDX-License-Identifier: GPL-2.0-or-later
// The FTDI back-end as the programs open it, with the fake FTDI device
// beneath it and the simulated wire and target on the device's pins.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Clock.h"
#include "ports/ftdi/FakeFtdi.h"
#include "ports/ftdi/FtdiAdapter.h"
#include "sim/SimOptions.h"
#include "sim/SimWire.h"

namespace tq::test {

struct FtdiStand {
  // simOptions as after "sim:"; portOptions as after "ftdi:".
  // costs: Free() unless the test measures time, so that the log's
  // "Used time" reads as on the parallel port.
  FtdiStand(const sim::SimOptions& simOptions, VirtualClock& clock,
            ftdi::FtdiChip chip = ftdi::FtdiChip::Ft232h, const std::string& portOptions = "",
            const ftdi::FakeFtdiCosts& costs = ftdi::FakeFtdiCosts::Free())
      : wire(simOptions, clock), device(wire, clock, chip) {
    device.SetCosts(costs);
    std::string error;
    ftdi::FtdiPortOptions options;
    if (!ftdi::ParseFtdiOptions(portOptions, options, error)) ADD_FAILURE() << error;
    adapter = std::make_unique<ftdi::FtdiAdapter>(device, options, clock);
  }

  // nullptr and the reason when the simulator's options are wrong.
  static std::unique_ptr<FtdiStand> Make(
      const std::string& simOptions, VirtualClock& clock, std::string& error,
      ftdi::FtdiChip chip = ftdi::FtdiChip::Ft232h, const std::string& portOptions = "",
      const ftdi::FakeFtdiCosts& costs = ftdi::FakeFtdiCosts::Free()) {
    sim::SimOptions options;
    if (!sim::ParseSimOptions(simOptions, options, error)) return nullptr;
    return std::make_unique<FtdiStand>(options, clock, chip, portOptions, costs);
  }

  ftdi::MpsseMaster& engine() { return adapter->Engine(); }

  sim::SimWire wire;
  ftdi::FakeFtdi device;
  std::unique_ptr<ftdi::FtdiAdapter> adapter;
};

}  // namespace tq::test
