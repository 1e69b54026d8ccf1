// SPDX-License-Identifier: GPL-2.0-or-later
#include "flows/Diagnose.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "bus/CountingMaster.h"
#include "bus/IicMaster.h"
#include "flows/MainCommands.h"

namespace tq {

namespace {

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

const char* const kMendLines = "mend the lines first";

}  // namespace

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

BusWorkload AutoWorkload(int pages) {
  CountingMaster counter;
  TIspDevice isp(counter);
  std::array<uint8_t, kPageSize> page{};
  // ISP ON at its first attempt, with the setup frame.
  isp.SetIspMode(1);
  isp.SetIspMode(1);
  isp.Pause(kIspModePauseMs);
  isp.ReadChipId();
  isp.SendSetup(0xF0, 0x1C, 0x48);
  isp.Pause(kAfterIspOnMs);
  // Erase.
  isp.ChipErase();
  isp.WaitReady();
  isp.CheckEraseReply();
  isp.Pause(kEraseSettleMs);
  // Each page written, then read back.
  for (int p = 0; p < pages; ++p) {
    isp.ProgramPage(static_cast<uint8_t>(p), page.data());
    isp.WaitReady();
    isp.CheckProgramReply();
    isp.SelectReadPage(static_cast<uint8_t>(p));
    isp.WaitReady();
    isp.ReadPage(page.data());
  }
  isp.Pause(kBeforeIspOffMs);
  isp.SetIspMode(0);
  return counter.Work();
}

// ---- the command ----------------------------------------------------------------------

bool Diagnose::Run() {
  results_.clear();
  lines_ = WalkFinding{};
  bus_.SetDelayCount(s_.IicSpeed);
  Add(CheckPort());
  PortBracket bracket(isp_);
  Add(CheckLines());
  Add(CheckClock());
  Add(CheckTarget());
  Add(CheckSpeed());
  // Whatever a check found, the master lets go of both lines: a STOP that
  // found SCL held gives up with SDA still pulled.
  isp_.Master().Flush();
  bus_.ReleaseLines();
  bracket.Close();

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
  const std::string problem = adapter_.Problem();
  if (!problem.empty())
    return {CheckLevel::Fail, "port", problem, "the port could not be opened or claimed",
            "nothing below can pass until it is: mend this first"};
  return {CheckLevel::Ok, "port", adapter_.Describe(),
          adapter_.IsSimulated() ? "the simulated target" : "opened", ""};
}

CheckResult Diagnose::CheckLines() {
  // Reads of a port that is not open come from nowhere; showing them would
  // pass them off as the adapter's.
  if (!PortOpen()) {
    lines_.healthy = false;
    return {CheckLevel::Fail, "lines", "not read",
            "nothing reaches the adapter while the port is not open", "mend the port first"};
  }
  IicLines& lines = adapter_.Lines();
  const bool pinMaps = lines.Caps().pinMaps;
  lines.SelectPinMap(0);
  const LineReads reads = WalkLines(bus_);
  lines_ = ReadWalk(reads);
  const std::string seen = (pinMaps ? "pin map 0 reads " : "reads ") + reads.Text();
  if (lines_.healthy)
    return {CheckLevel::Ok, "lines", seen, "both lines follow their drives and rise when released",
            ""};

  // The tool always drives pin map 0; another map that works tells how the
  // cable is wired, not a setting to change.
  int like = -1;
  for (uint8_t map = 1; pinMaps && map <= 3 && like < 0; ++map) {
    lines.SelectPinMap(map);
    if (WalkLines(bus_).Healthy()) like = map;
  }
  if (pinMaps) {
    lines.SelectPinMap(0);
    bus_.ReleaseLines();
  }
  if (like > 0)
    return {CheckLevel::Fail, "lines",
            "the adapter is wired like pin map " + std::to_string(like) + "; " + seen,
            "pin map " + std::to_string(like) + " works, but the tool only ever drives pin map 0",
            "rewire the cable as pin map 0 (see " + guide_ + ")"};
  return {CheckLevel::Fail, "lines", lines_.Text() + "; " + seen,
          pinMaps ? "no other pin map works either" : "the lines do not follow their drives",
          lines.WiringAdvice(lines_, guide_)};
}

// The bus master's own bits, inside a transaction to the reserved address
// 0x7F, which nobody answers, so that a target that stretches the clock
// inside a byte shows it. Each bit is timed on its own.
CheckResult Diagnose::CheckClock() {
  if (!PortOpen())
    return {CheckLevel::Warn, "clock", "not measured", "the port is not open, so SCL reads nothing",
            "mend the port first"};
  int worstPolls = 0;
  int64_t worstUs = 0;
  bool held = false;
  bus_.Start();
  for (int n = 8; n >= 0 && !held; --n) {
    bus_.ResetCounters();
    const int64_t start = clock_.MonotonicUs();
    if (n > 0) {
      bus_.WriteBit((kNobodyWrite >> (n - 1)) & 1);
    } else {
      int ack = 0;
      bus_.ReadBit(ack);  // the ninth clock leaves SDA released
    }
    const int64_t took = clock_.MonotonicUs() - start;
    const BusCounters& bit = bus_.Counters();
    held = bit.stuckReleases > 0;
    if (bit.worstReleasePolls > worstPolls) {
      worstPolls = bit.worstReleasePolls;
      worstUs = took;
    }
  }
  bus_.Stop();
  bus_.ReleaseLines();

  if (held && lines_.SclSuspect())
    return {CheckLevel::Warn, "clock", "not judged",
            "the lines check failed, so a low SCL says nothing of its own about the target",
            kMendLines};
  if (held)
    return {CheckLevel::Fail, "clock",
            "SCL still low " + std::to_string(TIicBus::kReleasePolls) + " polls after its release",
            "something holds SCL low: the target, a short, or no pull-up",
            "with the target off, SCL must read high; then look at the target's clock pin"};
  const std::string seen = "SCL read high " + std::to_string(worstPolls) + " polls (" +
                           std::to_string(worstUs) + " us) after its release";
  if (worstPolls == 0) return {CheckLevel::Ok, "clock", seen, "nothing stretches the clock", ""};
  return {CheckLevel::Warn, "clock", seen,
          "the target stretches the clock; the bus waits up to " +
              std::to_string(TIicBus::kReleasePolls) + " polls",
          "fine while it stays well under that; a longer hold fails bits"};
}

CheckResult Diagnose::CheckTarget() {
  // Nothing on the wire reaches a target while the port is not open, and
  // through lines that do not work it cannot answer: either way the reads
  // would come back as "no answer" and blame the target instead.
  if (!PortOpen())
    return {CheckLevel::Fail, "target", "not tried",
            "nothing reaches the target while the port is not open", "mend the port first"};
  if (!lines_.healthy)
    return {CheckLevel::Fail, "target", "not judged",
            "the target cannot be judged through lines that do not work", kMendLines};
  // The entry as ISP ON makes it, looking the ID up in the same table.
  isp_.RecoverBus();
  std::vector<int> rows;
  const uint16_t id = EnterIspMode(isp_, [&](uint16_t read) {
    for (int slot = 0; slot < kMcuSlots; ++slot)
      if (s_.mcus[slot].inUse == 1 && s_.mcus[slot].id == read) rows.push_back(slot);
    return !rows.empty();
  });
  // Leave the target running as it was found, whatever answered.
  isp_.SetIspMode(0);
  isp_.RecoverBus();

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
  // Accesses to a port that is not open cost nothing, so any projection
  // from them would promise a speed the real port may never give.
  if (!PortOpen())
    return {CheckLevel::Warn, "speed", "not measured",
            "the port is not open, so its access cost cannot be measured", "mend the port first"};
  // Bytes over lines that do not work wait out every clock release: what
  // they cost says nothing of what a working bus will.
  if (!lines_.healthy)
    return {CheckLevel::Warn, "speed", "not measured",
            "the lines check failed, so what a byte costs here is not what it will cost",
            kMendLines};
  const BusCost cost = isp_.Master().MeasureCost(clock_);
  const double auto64 = cost.Seconds(AutoWorkload(128));
  const double auto128 = cost.Seconds(AutoWorkload(256));
  const double waits = static_cast<double>(AutoWorkload(0).pauseMs) / 1000.0;
  std::string seen;
  if (cost.accessUs)
    seen += "one port access " + Fixed(*cost.accessUs, 2) + " us; IIC_SPEED " +
            std::to_string(s_.IicSpeed) + ", " + std::to_string(kDelayUnitsPerBit) +
            " delay units per bit, one unit " + Fixed(cost.delayUnitUs.value_or(0), 3) + " us";
  if (cost.roundTripUs)
    seen += std::string(seen.empty() ? "" : "; ") + "one USB round trip " +
            Fixed(*cost.roundTripUs, 0) + " us";
  if (seen.empty())
    seen = "one byte " + Fixed(cost.writeByteUs, 2) + " us, one transaction " +
           Fixed(cost.transactionUs, 1) + " us";
  std::string meaning =
      "Auto with verify takes about " + Fixed(auto64, 1) + " s for 64 KB and " + Fixed(auto128, 1) +
      " s for 128 KB (" + Fixed(waits, 2) +
      " s of it the commands' pauses), plus the target's own erase and programming time";
  return {CheckLevel::Ok, "speed", seen, meaning, ""};
}

}  // namespace tq
