// SPDX-License-Identifier: GPL-2.0-or-later
// The two lines of the bus as an adapter gives them to the bus master: drive
// or release SDA and SCL, read them back, and the bracket around a stretch of
// bus work. The bus master's algorithms run over this and nothing else, so a
// new adapter whose lines answer at once (a parallel port, GPIO lines) is one
// small class here, the way i2c-gpio sits under i2c-algo-bit.
#pragma once

#include <cstdint>

#include <string>

#include "bus/LineWalk.h"
#include "bus/PortInfo.h"

namespace tq {

// What an adapter's lines can do beyond driving and reading.
struct LineCaps {
  // The cable's wiring is chosen by pin maps 0 to 3 (a parallel-port
  // adapter); elsewhere each line is its own pin and there is nothing to map.
  bool pinMaps = false;
};

class IicLines : public PortInfo {
 public:
  // level 1 releases the line (the pull-up lifts it), 0 pulls it low.
  virtual void SetScl(int level) = 0;
  virtual void SetSda(int level) = 0;
  // 1 when the line reads high, else 0.
  virtual int GetScl() = 0;
  virtual int GetSda() = 0;
  // The bracket: the adapter is granted before a stretch of bus work and
  // released after it. Nothing to do for an adapter that holds its lines
  // for the whole run.
  virtual void Grant() {}
  virtual void Release() {}
  // Only a parallel-port cable has pin maps; other adapters ignore this.
  virtual void SelectPinMap(uint8_t) {}
  virtual LineCaps Caps() const { return {}; }
  // What to do when the line walk finds the lines wrong, in the adapter's
  // own terms; guide names the hardware guide where the program runs.
  virtual std::string WiringAdvice(const WalkFinding&, const std::string& guide) const {
    return "check the adapter against " + guide + ", with the target off and then on";
  }
};

}  // namespace tq
