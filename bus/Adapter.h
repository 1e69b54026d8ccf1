// SPDX-License-Identifier: GPL-2.0-or-later
// One opened port back-end as the programs hold it: the bus the ISP layer
// drives, what a person is told about it, and what else it can do. The
// programs open one at start-up (ports/ picks it from the port name) and
// keep it for the whole run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bus/IicLines.h"
#include "bus/IicMaster.h"
#include "bus/PortInfo.h"

namespace tq {

// The decoded wire, where an adapter can see it: only the simulated target.
class WireTrace {
 public:
  using Sink = std::function<void(const std::string&)>;
  virtual ~WireTrace() = default;
  // Every completed trace line goes to the sink (none when empty).
  virtual void SetSink(Sink sink) = 0;
  // Keeping the lines in memory can be turned off when only the sink is wanted.
  virtual void SetRecording(bool on) = 0;
  // The lines kept so far, forgotten here: what the port's start-up put on
  // the wire before anyone could set a sink.
  virtual std::vector<std::string> TakeLines() = 0;
};

class Adapter : public PortInfo {
 public:
  virtual IicMaster& Master() = 0;
  // The lines one by one, for diagnose's walk and clock check. Slow on an
  // adapter that answers per USB round trip, but there is always one.
  virtual IicLines& Lines() = 0;
  // nullptr unless the adapter shows the decoded wire.
  virtual WireTrace* Trace() { return nullptr; }
};

}  // namespace tq
