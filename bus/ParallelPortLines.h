// SPDX-License-Identifier: GPL-2.0-or-later
// The bus lines on the parallel port: SCL and SDA as bits of the data and
// control registers, read back through the status register, by one of four
// pin maps. The registers are reached only through the port I/O library
// (PortIo), so ppdev, direct I/O and the simulated adapter all see exactly
// the same register accesses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bus/Adapter.h"
#include "bus/BitBangMaster.h"
#include "bus/IicLines.h"
#include "bus/PortIo.h"
#include "core/Clock.h"

namespace tq {

class ParallelPortLines final : public IicLines {
 public:
  // The start-up of the port: asks the library whether the range must be
  // opened, then writes 0x55, 0xF8 and 0x0B inside a bracket, which leaves
  // both lines released with pin map 0.
  explicit ParallelPortLines(PortIo& port);

  void SetScl(int level) override;
  void SetSda(int level) override;
  int GetScl() override;
  int GetSda() override;
  // Only when the library asked for it: mode 1 and the range opened, or
  // mode 0 and the range closed.
  void Grant() override;
  void Release() override;
  // Stores the map and writes its initial data byte (map 4 and above keep
  // the byte), outside any bracket; the control register is not touched.
  void SelectPinMap(uint8_t map) override;
  LineCaps Caps() const override { return LineCaps{true}; }

  std::string Describe() const override { return port_.Describe(); }
  std::string Problem() const override { return port_.Problem(); }
  bool IsSimulated() const override { return port_.IsSimulated(); }

  PortIo& Port() { return port_; }

  // The port's state, in the order it has always been kept.
  bool NeedPortAccess = false;
  uint8_t PinMap = 0;
  uint8_t DataShadow = 0;
  uint8_t ControlShadow = 0;

 private:
  PortIo& port_;
};

// A parallel-port back-end whole: the port, its lines (whose start-up
// writes run as it is made) and the bit-banged bus over them.
class ParallelPortAdapter final : public Adapter {
 public:
  ParallelPortAdapter(PortIo& port, Clock& clock) : lines_(port), stack_(lines_, clock) {}
  // Owns the port; `trace`, when given, is the port's decoded wire.
  ParallelPortAdapter(std::unique_ptr<PortIo> port, Clock& clock,
                      std::unique_ptr<WireTrace> trace = nullptr)
      : owned_(std::move(port)), trace_(std::move(trace)), lines_(*owned_), stack_(lines_, clock) {}

  IicMaster& Master() override { return stack_.master; }
  IicLines& Lines() override { return lines_; }
  WireTrace* Trace() override { return trace_.get(); }
  std::string Describe() const override { return lines_.Describe(); }
  std::string Problem() const override { return lines_.Problem(); }
  bool IsSimulated() const override { return lines_.IsSimulated(); }

  ParallelPortLines& PortLines() { return lines_; }
  TIicBus& Bus() { return stack_.bus; }

 private:
  std::unique_ptr<PortIo> owned_;
  std::unique_ptr<WireTrace> trace_;
  ParallelPortLines lines_;
  BitBangStack stack_;
};

}  // namespace tq
