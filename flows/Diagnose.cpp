#include "flows/Diagnose.h"

#include <algorithm>
#include <cstdio>

namespace tq {

namespace {

constexpr const char* kGuide = "docs/hardware.md";

// ---- reading the walk ---------------------------------------------------------------

// The walk pulls SDA in step 1 and SCL in step 3; a healthy line reads low
// exactly while its own drive pulls it.
constexpr int kSdaStep = 1;
constexpr int kSclStep = 3;

using Reads = std::array<int, 5>;

Reads Expected(int pulledStep) {
  Reads r{};
  for (int i = 0; i < 5; ++i) r[i] = i == pulledStep ? 0 : 1;
  return r;
}

Reads Inverted(Reads r) {
  for (int& v : r) v = v != 0 ? 0 : 1;
  return r;
}

bool Constant(const Reads& r) {
  return std::all_of(r.begin(), r.end(), [&](int v) { return v == r[0]; });
}

enum class LineState { Healthy, StuckLow, NeverLow, FollowsOther, Inverted, NoPullup, Other };

LineState Judge(const Reads& r, int ownStep, int otherStep) {
  if (r == Expected(ownStep)) return LineState::Healthy;
  if (Constant(r)) return r[0] == 0 ? LineState::StuckLow : LineState::NeverLow;
  if (r == Expected(otherStep)) return LineState::FollowsOther;
  if (r == Inverted(Expected(ownStep))) return LineState::Inverted;
  // Pulled low, it went low; released, nothing lifted it again.
  if (r[0] == 1 && r[ownStep] == 0 && r[ownStep + 1] == 0) return LineState::NoPullup;
  return LineState::Other;
}

std::string Describe(const char* line, LineState state) {
  const std::string name = line;
  switch (state) {
    case LineState::Healthy:
      return {};
    case LineState::StuckLow:
      return name + " stuck low (held by the target, shorted to ground, or no pull-up)";
    case LineState::NeverLow:
      return name + " never goes low (its drive is not connected)";
    case LineState::FollowsOther:
      return name + " follows the other line's drive";
    case LineState::Inverted:
      return name + " read-back inverted";
    case LineState::NoPullup:
      return name + " reads low when released (no pull-up)";
    case LineState::Other:
      break;
  }
  return name + " does not follow its drive";
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string IdText(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// ---- timing ---------------------------------------------------------------------------

// A few rounds, each long enough on a real port to be worth a figure and
// all together short enough not to be noticed; the cap ends the doubling
// when the clock does not move at all. The quickest round stands: a round
// that lost the processor to another program says nothing about the port.
constexpr int64_t kRoundUs = 3000;
constexpr int kRounds = 7;
// SDA released, a hundred clocks, both lines released.
constexpr double kClockBurstWrites = 1 + 200 + 2;
constexpr double kClockBurstDelays = 200;

template <typename Call>
double TimePerCall(Clock& clock, int64_t maxCalls, Call&& call) {
  auto round = [&](int64_t n) {
    const int64_t start = clock.MonotonicUs();
    for (int64_t i = 0; i < n; ++i) call();
    return clock.MonotonicUs() - start;
  };
  int64_t n = 1;
  while (n < maxCalls && round(n) < kRoundUs) n *= 2;
  std::array<int64_t, kRounds> took{};
  for (int64_t& t : took) t = round(n);
  return static_cast<double>(*std::min_element(took.begin(), took.end())) / static_cast<double>(n);
}

// ---- the bus work of one Auto, counted from the bus master's own steps -----------------

struct Cost {
  int64_t accesses = 0;
  int64_t delays = 0;
  Cost operator+(const Cost& o) const { return {accesses + o.accesses, delays + o.delays}; }
  Cost operator*(int64_t n) const { return {accesses * n, delays * n}; }
};

// A released SCL that nobody holds reads high at the first look: one
// write and two reads, no delay.
constexpr Cost kReleaseScl{3, 0};
constexpr Cost kStart{7, 7};
constexpr Cost kStop{6, 6};
constexpr Cost kWriteBit{6, kDelayUnitsPerBit};
constexpr Cost kReadBit{7, kDelayUnitsPerBit};
const Cost kWriteByte = kWriteBit * 8 + kReadBit;
const Cost kReadByte = kReadBit * 8 + kWriteBit;
constexpr Cost kClockPulse{2, 3};
// A target that takes SCL at the STOP and lets go at once.
constexpr Cost kWaitReady{2, 1};
constexpr Cost kRecoverIdleBus{2, 0};

Cost Frame(int bytes) {
  return kStart + kWriteByte * bytes + kStop;
}
Cost Reply(int bytes) {
  return kStart + kWriteByte + kReadByte * bytes + kStop;
}
Cost IspMode() {
  return kClockPulse + (kStart + kWriteByte) * 4 + kReleaseScl * 3 + kStop;
}

// The pauses ISP ON (one attempt), Auto and Erase sleep, in that order.
constexpr int64_t kAutoWaitsMs = 20 + 100 + 150 + 200;

constexpr int kIspOnAttempts = 20;
constexpr int kIspModePauseMs = 20;
constexpr int kReleasePolls = 500;

}  // namespace

// ---- lines and pieces -----------------------------------------------------------------

std::string CheckLine(const CheckResult& r) {
  const char* level = r.level == CheckLevel::Ok     ? "ok  "
                      : r.level == CheckLevel::Warn ? "warn"
                                                    : "FAIL";
  std::string name = r.name;
  name.resize(std::max<size_t>(name.size(), 6), ' ');
  std::string line = std::string(level) + " " + name + " " + r.seen;
  if (!r.meaning.empty()) line += " -- " + r.meaning;
  if (!r.todo.empty()) line += " -- " + r.todo;
  return line;
}

std::string LineReads::Text() const {
  std::string text;
  for (size_t i = 0; i < sda.size(); ++i) {
    if (i > 0) text += ' ';
    text += std::to_string(sda[i]) + std::to_string(scl[i]);
  }
  return text;
}

bool LineReads::Healthy() const {
  return sda == Expected(kSdaStep) && scl == Expected(kSclStep);
}

LineReads WalkLines(TIicBus& bus) {
  LineReads reads;
  int step = 0;
  // A real adapter needs a moment between a write and the level it makes.
  auto look = [&] {
    bus.LongDelay();
    reads.sda[step] = bus.GetSda();
    reads.scl[step] = bus.GetScl();
    ++step;
  };
  bus.ReleaseLines();
  look();
  bus.SetSda(0);
  look();
  bus.SetSda(1);
  look();
  bus.SetScl(0);
  look();
  bus.SetScl(1);
  look();
  return reads;
}

std::string LineFinding(const LineReads& reads) {
  if (reads.Healthy()) return {};
  if (Constant(reads.sda) && Constant(reads.scl))
    return "no adapter (the status lines do not follow the drives at all)";
  const LineState sda = Judge(reads.sda, kSdaStep, kSclStep);
  const LineState scl = Judge(reads.scl, kSclStep, kSdaStep);
  if (sda == LineState::FollowsOther && scl == LineState::FollowsOther)
    return "SDA and SCL crossed";
  std::string finding = Describe("SDA", sda);
  const std::string other = Describe("SCL", scl);
  if (!finding.empty() && !other.empty()) finding += "; ";
  return finding + other;
}

PortTiming MeasurePortTiming(TIicBus& bus, Clock& clock) {
  // Both are timed as the bus spends them, between line changes and the bus
  // master's own steps: a clock burst outside any transaction (which no
  // target acts on), once without delay units and once at the count in use.
  // A delay loop run on its own is quicker than between port accesses, so
  // it only sets the floor.
  constexpr int64_t kMaxBursts = int64_t{1} << 9;
  auto burst = [&] { bus.ClockBurst(); };
  const int32_t count = bus.DelayCount;
  bus.SetDelayCount(0);
  const double bare = TimePerCall(clock, kMaxBursts, burst);
  bus.SetDelayCount(count);
  const double paced = TimePerCall(clock, kMaxBursts, burst);
  const double alone = TimePerCall(clock, int64_t{1} << 16, [&] { bus.Delay(); });
  PortTiming timing;
  timing.accessUs = bare / kClockBurstWrites;
  timing.delayUnitUs = std::max(alone, (paced - bare) / kClockBurstDelays);
  return timing;
}

BusWork AutoBusWork(int pages) {
  // ISP ON: the bus recovery, the entry sequence twice, the chip ID, the setup frame.
  Cost cost = kRecoverIdleBus + IspMode() * 2 + Reply(4) + Frame(7);
  // Erase: the frame, the handshake, the reply.
  cost = cost + Frame(10) + kWaitReady + Reply(3);
  // Each page: program frame, handshake, reply; select, handshake, the page read back.
  const Cost page = Frame(523) + kWaitReady + Reply(3) + Frame(5) + kWaitReady + Reply(515);
  cost = cost + page * pages;
  // ISP OFF.
  cost = cost + IspMode();
  return BusWork{cost.accesses, cost.delays, kAutoWaitsMs};
}

double ProjectedAutoSeconds(const PortTiming& timing, int pages) {
  const BusWork work = AutoBusWork(pages);
  const double us = static_cast<double>(work.accesses) * timing.accessUs +
                    static_cast<double>(work.delayUnits) * timing.delayUnitUs +
                    static_cast<double>(work.waitMs) * 1000.0;
  return us / 1e6;
}

// ---- the command ----------------------------------------------------------------------

bool Diagnose::Run() {
  results_.clear();
  bus_.SetDelayCount(s_.IicSpeed);
  Add(CheckPort());
  isp_.PortAccess(true);
  Add(CheckLines());
  Add(CheckClock());
  Add(CheckTarget());
  Add(CheckSpeed());
  isp_.PortAccess(false);

  int failed = 0, warned = 0;
  const CheckResult* first = nullptr;
  for (const CheckResult& r : results_) {
    if (r.level == CheckLevel::Warn) ++warned;
    if (r.level != CheckLevel::Fail) continue;
    if (!first) first = &r;
    ++failed;
  }
  const std::string total = std::to_string(results_.size());
  if (first) {
    win_.AddLog("verdict: FAIL -- " + std::to_string(failed) + " of " + total +
                " checks failed; start with " + first->name + ": " + first->seen +
                (first->todo.empty() ? "" : " -- " + first->todo));
  } else if (warned > 0) {
    win_.AddLog("verdict: ok -- port, adapter and target answer; " + std::to_string(warned) +
                " of " + total + " checks warn, see above");
  } else {
    win_.AddLog("verdict: ok -- port, adapter and target answer");
  }
  return failed == 0;
}

void Diagnose::Add(CheckResult result) {
  win_.AddLog(CheckLine(result));
  results_.push_back(std::move(result));
}

CheckResult Diagnose::CheckPort() {
  const Adapter& port = adapter_;
  const std::string problem = port.Problem();
  if (!problem.empty())
    return {CheckLevel::Fail, "port", problem, "the port could not be opened or claimed",
            "nothing below can pass until it is: mend this first"};
  return {CheckLevel::Ok, "port", port.Describe(),
          port.IsSimulated() ? "the simulated target" : "opened", ""};
}

CheckResult Diagnose::CheckLines() {
  TIicBus& bus = bus_;
  bus.SelectPinMap(0);
  const LineReads reads = WalkLines(bus);
  const std::string seen = "pin map 0 reads " + reads.Text();
  if (reads.Healthy())
    return {CheckLevel::Ok, "lines", seen, "both lines follow their drives and rise when released",
            ""};
  if (!adapter_.Problem().empty())
    return {CheckLevel::Fail, "lines", seen,
            "nothing reaches the adapter while the port is not open", "mend the port first"};

  // The tool always drives pin map 0; another map that works tells how the
  // cable is wired, not a setting to change.
  int like = -1;
  for (uint8_t map = 1; map <= 3 && like < 0; ++map) {
    bus.SelectPinMap(map);
    if (WalkLines(bus).Healthy()) like = map;
  }
  bus.SelectPinMap(0);
  bus.ReleaseLines();
  if (like > 0)
    return {CheckLevel::Fail, "lines",
            "the adapter is wired like pin map " + std::to_string(like) + "; " + seen,
            "pin map " + std::to_string(like) + " works, but the tool only ever drives pin map 0",
            "rewire the cable as pin map 0 (see " + std::string(kGuide) + ")"};
  return {CheckLevel::Fail, "lines", LineFinding(reads) + "; " + seen,
          "no other pin map works either",
          "check the adapter against " + std::string(kGuide) + ", with the target off and then on"};
}

// Inside a transaction to the reserved address 0x7F, which nobody answers,
// so that a target that stretches the clock inside a byte shows it.
CheckResult Diagnose::CheckClock() {
  TIicBus& bus = bus_;
  constexpr uint8_t kNobody = 0xFE;
  int worstPolls = 0;
  int64_t worstUs = 0;
  bool held = false;
  bus.Start();
  for (int n = 8; n >= 0 && !held; --n) {
    const int bit = n == 0 ? 1 : (kNobody >> (n - 1)) & 1;  // the ninth clock leaves SDA released
    bus.SetScl(0);
    bus.Delay();
    bus.SetSda(bit);
    bus.Delay();
    const int64_t start = clock_.MonotonicUs();
    bus.SetScl(1);
    int polls = 0;
    while (bus.GetScl() == 0 && polls < kReleasePolls) {
      bus.LongDelay();
      ++polls;
    }
    held = bus.GetScl() == 0;
    const int64_t took = clock_.MonotonicUs() - start;
    if (polls > worstPolls) {
      worstPolls = polls;
      worstUs = took;
    }
    bus.LongDelay();
  }
  bus.Stop();
  bus.ReleaseLines();

  if (!adapter_.Problem().empty())
    return {CheckLevel::Warn, "clock", "not measured", "the port is not open, so SCL reads nothing",
            "mend the port first"};
  if (held)
    return {CheckLevel::Fail, "clock",
            "SCL still low " + std::to_string(kReleasePolls) + " polls after its release",
            "something holds SCL low: the target, a short, or no pull-up",
            "with the target off, SCL must read high; then look at the target's clock pin"};
  const std::string seen = "SCL read high " + std::to_string(worstPolls) + " polls (" +
                           std::to_string(worstUs) + " us) after its release";
  if (worstPolls == 0) return {CheckLevel::Ok, "clock", seen, "nothing stretches the clock", ""};
  return {CheckLevel::Warn, "clock", seen,
          "the target stretches the clock; the bus waits up to " + std::to_string(kReleasePolls) +
              " polls",
          "fine while it stays well under that; a longer hold fails bits"};
}

CheckResult Diagnose::CheckTarget() {
  // Nothing on the wire reaches a target while the port is not open; the
  // reads would come back as "no answer" and blame the target instead.
  if (!adapter_.Problem().empty())
    return {CheckLevel::Fail, "target", "not tried",
            "nothing reaches the target while the port is not open", "mend the port first"};
  // The entry as ISP ON makes it, looking the ID up in the same table.
  isp_.RecoverBus();
  uint16_t id = 0xFFFF;
  std::vector<int> rows;
  for (int attempt = 0; attempt < kIspOnAttempts && rows.empty(); ++attempt) {
    isp_.SetIspMode(1);
    isp_.SetIspMode(1);
    isp_.Pause(kIspModePauseMs);
    id = isp_.ReadChipId();
    for (int slot = 0; slot < kMcuSlots; ++slot)
      if (s_.mcus[slot].inUse == 1 && s_.mcus[slot].id == id) rows.push_back(slot);
  }
  // Leave the target running as it was found, whatever answered.
  isp_.SetIspMode(0);
  isp_.RecoverBus();
  // A STOP that found SCL held gives up with SDA still pulled: let go of both.
  bus_.ReleaseLines();

  const std::string exited = "; mode-exit sequence sent";
  if (!rows.empty()) {
    const McuSlot& first = s_.mcus[rows.front()];
    std::string seen = IdText(id) + ": " + first.name + " (" + std::to_string(first.pages / 2) +
                       "K), row " + std::to_string(rows.front() + 1);
    for (size_t i = 1; i < rows.size(); ++i)
      seen += (i == 1 ? "; also rows " : ", ") + std::to_string(rows[i] + 1);
    return {CheckLevel::Ok, "target", seen + exited, "the target entered ISP mode and named itself",
            ""};
  }
  if (id == 0xFFFF)
    return {CheckLevel::Fail, "target",
            "no answer (0xFFFF): target not powered, not connected, or not in a state to enter ISP "
            "mode" +
                exited,
            "", "power the target, check the cable to it, and reset it before trying again"};
  if (id == 0x0000)
    return {CheckLevel::Fail, "target", "chip ID reads 0x0000" + exited,
            "SDA stays low, so nothing could be read",
            "mend the lines first (see the lines check)"};
  return {CheckLevel::Fail, "target",
          "unknown chip ID " + IdText(id) + ": no row of tarnquil.ini has it" + exited,
          "a chip the MCU table does not list, or a garbled read",
          "add a row with ID=" + std::to_string(id) + " to tarnquil.ini if the chip is right"};
}

CheckResult Diagnose::CheckSpeed() {
  TIicBus& bus = bus_;
  // Accesses to a port that is not open cost nothing, so any projection
  // from them would promise a speed the real port may never give.
  if (!adapter_.Problem().empty())
    return {CheckLevel::Warn, "speed", "not measured",
            "the port is not open, so its access cost cannot be measured", "mend the port first"};
  const PortTiming timing = MeasurePortTiming(bus, clock_);
  const double auto64 = ProjectedAutoSeconds(timing, 128);
  const double auto128 = ProjectedAutoSeconds(timing, 256);
  const double waits = static_cast<double>(AutoBusWork(0).waitMs) / 1000.0;
  std::string seen = "one port access " + Fixed(timing.accessUs, 2) + " us; IIC_SPEED " +
                     std::to_string(s_.IicSpeed) + ", " + std::to_string(kDelayUnitsPerBit) +
                     " delay units per bit, one unit " + Fixed(timing.delayUnitUs, 3) + " us";
  std::string meaning =
      "Auto with verify takes about " + Fixed(auto64, 1) + " s for 64 KB and " + Fixed(auto128, 1) +
      " s for 128 KB (" + Fixed(waits, 2) +
      " s of it the commands' pauses), plus the target's own erase and programming time";
  return {CheckLevel::Ok, "speed", seen, meaning, ""};
}

}  // namespace tq
