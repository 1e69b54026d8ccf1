// SPDX-License-Identifier: GPL-2.0-or-later
// One port back-end with the simulated wire and target behind it, for the
// contract every back-end must keep: the whole tool through it does what it
// does on the simulated port directly. Each back-end's file registers a rig
// maker; the contract test runs them all, so a new back-end joins it with
// one file.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bus/Adapter.h"
#include "core/Clock.h"
#include "sim/SimWire.h"

namespace tq::test {

class BackEndRig {
 public:
  virtual ~BackEndRig() = default;
  // The back-end as the programs hold it; made after the wire, so its
  // start-up reaches the simulated lines.
  virtual Adapter& adapter() = 0;
  // The simulated wire (and target) behind the back-end's stand-in.
  virtual sim::SimWire& wire() = 0;
  // Ends the program's use of the port as its exit does; the adapter is
  // gone afterwards.
  virtual void Close() = 0;
  // What the stand-in beneath the back-end (a kernel, a library, a device)
  // saw done wrong: an access without a claim, a line used before it was
  // requested, something left open at Close(). Empty when nothing was.
  virtual std::string Misuse() const { return {}; }
};

struct RigMaker {
  std::string name;  // a test name: letters and digits only
  // nullptr and a reason when the options cannot be used.
  std::function<std::unique_ptr<BackEndRig>(const std::string& simOptions, Clock& clock,
                                            std::string& error)>
      make;
};

// Names the back-end in the test log.
inline void PrintTo(const RigMaker& maker, std::ostream* os) { *os << maker.name; }

// Every registered back-end, the simulated port directly first.
inline std::vector<RigMaker>& RigMakers() {
  static std::vector<RigMaker> makers;
  return makers;
}

// At namespace scope in a back-end's rig file:
//   const RegisterRig kRegistered{{"Ppdev", MakePpdevRig}};
struct RegisterRig {
  explicit RegisterRig(RigMaker maker) { RigMakers().push_back(std::move(maker)); }
};

}  // namespace tq::test
