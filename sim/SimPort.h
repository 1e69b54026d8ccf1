// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated target as a port back-end: a virtual parallel-port adapter
// in front of the simulated wire, with an I2C target MCU on it. The bus
// master and everything above it run unchanged against it. The wire also
// records a decoded trace and can misbehave on request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bus/PortIo.h"
#include "core/Clock.h"
#include "sim/SimOptions.h"
#include "sim/SimTarget.h"
#include "sim/SimTrace.h"
#include "sim/SimWire.h"

namespace tq::sim {

// The virtual adapter: registers to the wire's drives by the pin map, the
// status register reading the lines back.
class SimPort : public PortIo {
 public:
  // Loads (or creates) the flash file and creates the VCD file at once; see
  // Target().FlashFileError() and Wire().VcdFileError().
  SimPort(const SimOptions& options, Clock& clock);

  void PortWrite(uint16_t port, uint8_t value) override;
  uint8_t PortRead(uint16_t port) override;
  int PortAccessRequired() override { return 1; }
  void SetPortMode(int) override {}
  void OpenPortRange(uint16_t first, uint16_t last) override;
  void ClosePortRange(uint16_t first, uint16_t last) override;
  std::string Describe() const override;
  bool IsSimulated() const override { return true; }

  SimWire& Wire() { return wire_; }
  SimTarget& Target() { return wire_.Target(); }
  const SimTarget& Target() const { return wire_.Target(); }
  SimTrace& Trace() { return wire_.Trace(); }
  const SimOptions& Options() const { return wire_.Options(); }

  // shortcuts to the trace
  std::vector<std::string> Frames() const { return wire_.Trace().Frames(); }
  std::vector<std::string> TraceLines() const { return wire_.Trace().Lines(); }
  void ClearTrace() { wire_.Trace().Clear(); }
  void SetTraceSink(SimTrace::Sink sink) { wire_.Trace().SetSink(std::move(sink)); }

  // the wire as it is now
  bool Scl() const { return wire_.Now().scl; }
  bool Sda() const { return wire_.Now().sda; }
  uint8_t DataRegister() const { return data_; }
  uint8_t ControlRegister() const { return control_; }
  int OpenBrackets() const { return wire_.OpenBrackets(); }
  // How often the status register was read and SCL rose, since creation.
  uint64_t StatusReads() const { return wire_.Samples(); }
  uint64_t SclRises() const { return wire_.SclRises(); }

 private:
  bool MasterReleasesScl() const;
  bool MasterReleasesSda() const;
  uint8_t StatusFromLines(SimWire::Levels lines) const;

  SimWire wire_;
  uint8_t data_ = 0x00;
  uint8_t control_ = 0x0B;
};

// Builds the simulated adapter from its option text; nullptr and a reason in
// `error` when the options are wrong or the flash or VCD file cannot be used.
std::unique_ptr<SimPort> MakeSimPort(const std::string& options, Clock& clock, std::string& error);

}  // namespace tq::sim
