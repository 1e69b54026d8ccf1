// tarnquill-cli diagnose: a read-only walk from the port to the chip, for
// the bench where an adapter, a cable or a target is new. It never erases
// or writes flash, runs every check even after one has failed, logs one
// line per check and a verdict, and leaves the bus as the commands expect
// it: lines released, pin map 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bus/Adapter.h"
#include "bus/IicBus.h"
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

// ---- the line walk ---------------------------------------------------------------

// SDA and SCL as read back after each step of the walk: both released,
// SDA pulled low, released, SCL pulled low, released.
struct LineReads {
  std::array<int, 5> sda{};
  std::array<int, 5> scl{};
  // "11 01 11 10 11": SDA then SCL after each step.
  std::string Text() const;
  bool Healthy() const;
};

// Walks the lines with the bus's current pin map and leaves them released.
LineReads WalkLines(TIicBus& bus);

// What the reads of the walk with pin map 0 say about the adapter, in a
// few words ("SDA and SCL crossed", "SDA stuck low ..."); empty when healthy.
std::string LineFinding(const LineReads& reads);

// ---- the speed projection -------------------------------------------------------

// The cost of the bus on this port: one register access and one delay unit
// at the current delay count, in microseconds.
struct PortTiming {
  double accessUs = 0;
  double delayUnitUs = 0;
};

// Measured on the bus as it stands (inside a port bracket), against the
// clock's monotonic time.
PortTiming MeasurePortTiming(TIicBus& bus, Clock& clock);

// What an Auto of `pages` pages, none of them blank, asks of the bus when the
// target answers at once: register accesses, delay units, and the pauses
// the commands themselves sleep.
struct BusWork {
  int64_t accesses = 0;
  int64_t delayUnits = 0;
  int64_t waitMs = 0;
};
BusWork AutoBusWork(int pages);

// Every bit on the wire, written or read, costs this many delay units.
constexpr int kDelayUnitsPerBit = 5;

// Seconds an Auto of `pages` pages takes at `timing`, the target's own busy
// time (erase, page programming) not included: no one knows it beforehand.
double ProjectedAutoSeconds(const PortTiming& timing, int pages);

// ---- the command -------------------------------------------------------------------

class Diagnose {
 public:
  Diagnose(Session& session, WindowServices& win, TIspDevice& isp, Adapter& adapter, Clock& clock)
      : s_(session), win_(win), isp_(isp), adapter_(adapter), bus_(adapter.Lines()), clock_(clock) {}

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

  Session& s_;
  WindowServices& win_;
  TIspDevice& isp_;
  Adapter& adapter_;
  TIicBus bus_;  // the bus master over the adapter's lines, for the line-level checks
  Clock& clock_;
  std::vector<CheckResult> results_;
};

}  // namespace tq
