// SPDX-License-Identifier: GPL-2.0-or-later
// tarnquill-cli diagnose: a read-only walk from the port to the chip, for
// the bench where an adapter, a cable or a target is new. It never erases
// or writes flash, runs every check even after one has failed, logs one
// line per check and a verdict, and leaves the bus as the commands expect
// it: lines released, pin map 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bus/Adapter.h"
#include "bus/BusCost.h"
#include "bus/IicBus.h"
#include "bus/LineWalk.h"
#include "core/Clock.h"
#include "core/WindowServices.h"
#include "flows/Session.h"
#include "isp/IspDevice.h"

namespace tq {

enum class CheckLevel { Ok, Warn, Fail };

struct CheckResult {
  CheckLevel level = CheckLevel::Ok;
  std::string name;     // port, lines, clock, target, speed
  std::string seen;     // what was read or measured
  std::string meaning;  // what that says about the bench
  std::string todo;     // what to do about it; empty when nothing
};

// "FAIL lines   SDA reads low ... -- meaning -- what to do"
std::string CheckLine(const CheckResult& result);

// What an Auto of `pages` pages, none of them blank, asks of the bus when
// the target answers at once: the ISP layer's own calls in the order the
// commands make them, counted without a wire.
BusWorkload AutoWorkload(int pages);

// Every bit on the wire, written or read, costs this many delay units.
constexpr int kDelayUnitsPerBit = 5;

class Diagnose {
 public:
  // guide: the hardware guide's path where the program runs, which the
  // advice names.
  Diagnose(Session& session, WindowServices& win, TIspDevice& isp, Adapter& adapter, Clock& clock,
           std::string guide = "docs/hardware.md")
      : s_(session),
        win_(win),
        isp_(isp),
        adapter_(adapter),
        bus_(adapter.Lines()),
        clock_(clock),
        guide_(std::move(guide)) {}

  // Runs every check and logs its line, then the verdict; true when no check
  // failed.
  bool Run();
  const std::vector<CheckResult>& Results() const { return results_; }

 private:
  void Add(CheckResult result);
  CheckResult CheckPort();
  CheckResult CheckLines();
  CheckResult CheckClock();
  CheckResult CheckTarget();
  CheckResult CheckSpeed();
  bool PortOpen() const { return adapter_.Problem().empty(); }

  Session& s_;
  WindowServices& win_;
  TIspDevice& isp_;
  Adapter& adapter_;
  // The bus master over the adapter's own lines, for the checks that look
  // at single lines and bits.
  TIicBus bus_;
  Clock& clock_;
  std::string guide_;
  WalkFinding lines_;  // what the line walk found
  std::vector<CheckResult> results_;
};

}  // namespace tq
