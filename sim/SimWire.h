// SPDX-License-Identifier: GPL-2.0-or-later
// The simulated wire: two open-drain lines with the target MCU on them, the
// decoded trace of what they carry and, on request, a VCD file of every
// line change. An adapter stands in front of it and turns what the bus
// master does into drives and reads: the parallel-port adapter (SimPort),
// and in the same way a fake GPIO chip or a fake FTDI device. Every adapter
// puts the same target on the same lines, so one trace judges them all.
//
// The wire owns what does not depend on the adapter's kind: the levels, the
// order in which edges reach the target and the trace, the target and its
// faults, the held-line and port-bracket notes, the VCD file, and the faults
// of the adapter's wiring that act on the lines (crossed, sda-no-drive,
// scl-no-drive: where the drives land; sda-no-pullup, scl-no-pullup: what a
// released line does). The adapter owns how its registers or pins become
// the two drives and what a read of them returns.
//
// fault=no-adapter is the adapter's: the master talks to nothing. The wire
// takes the target off the lines (as with fault=absent) and goes on
// following the master's drives, so the trace still shows what the master
// tried. Each adapter answers its reads as its kind reads when it is not
// there: the parallel port's status register reads 0; a GPIO chip or an
// FTDI device would read both lines low.
#pragma once

#include <cstdint>
#include <string>

#include "core/Clock.h"
#include "sim/SimOptions.h"
#include "sim/SimTarget.h"
#include "sim/SimTrace.h"
#include "sim/SimVcd.h"

namespace tq::sim {

class SimWire {
 public:
  struct Levels {
    bool scl;
    bool sda;
  };

  // Both lines start released by the master and high; a fault that holds a
  // line acts at once. Opens the flash file and the VCD file; see
  // Target().FlashFileError() and VcdFileError().
  SimWire(const SimOptions& options, Clock& clock);

  // The master's drives (true pulls the line low), as the adapter's
  // registers or pins now say. The wiring faults and missing pull-ups
  // apply, then the lines settle one edge at a time, and a line a fault
  // keeps low against a released drive is noted in the trace.
  void Drive(bool pullScl, bool pullSda);
  // One read of the lines by the adapter. The target may let go of a hold
  // just before it, and a read while SCL is low counts as the master having
  // seen SCL low (the busy handshake, clock stretching). An adapter that
  // reads both lines in one access makes one call.
  Levels Sample();
  // The levels now, with no effect on the target.
  Levels Now() const { return {scl_, sda_}; }

  // The adapter's port brackets: "[port open]" / "[port close]" in the
  // trace, on a line of their own even when a transaction is open (one the
  // wire never ends). Closing also flushes the VCD file, so it is whole
  // between commands.
  void OpenBracket();
  void CloseBracket();
  int OpenBrackets() const { return openBrackets_; }

  // Since creation: reads of the lines, and rising edges of SCL.
  uint64_t Samples() const { return samples_; }
  uint64_t SclRises() const { return sclRises_; }

  SimTarget& Target() { return target_; }
  const SimTarget& Target() const { return target_; }
  SimTrace& Trace() { return trace_; }
  const SimTrace& Trace() const { return trace_; }
  const SimOptions& Options() const { return options_; }
  // Why the VCD file could not be created or written; empty when all went
  // well or none was asked for.
  const std::string& VcdFileError() const { return vcdError_; }

 private:
  void Settle();
  void NoteHolds();
  void BracketNote(const char* text);

  SimOptions options_;
  SimTrace trace_;
  SimTarget target_;
  SimVcd vcd_;
  std::string vcdError_;
  bool targetPresent_;
  bool pullScl_ = false;  // the master's drives, before the wiring faults
  bool pullSda_ = false;
  bool scl_ = true;
  bool sda_ = true;
  bool sclHeldNoted_ = false;
  bool sdaHeldNoted_ = false;
  int openBrackets_ = 0;
  uint64_t samples_ = 0;
  uint64_t sclRises_ = 0;
};

}  // namespace tq::sim
