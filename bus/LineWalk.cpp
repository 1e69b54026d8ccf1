// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus/LineWalk.h"

#include <algorithm>

#include "bus/IicBus.h"

namespace tq {

namespace {

// The walk pulls SDA in step 1 and SCL in step 3; a healthy line reads low
// exactly while its own drive pulls it.
constexpr int kSdaStep = 1;
constexpr int kSclStep = 3;

using Reads = std::array<int, 5>;

// A healthy line's five reads, with 0 only at the step that pulls it; Expected(1) gives 1 0 1 1 1.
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

// Order matters: a constant run is judged before the others, so all zeros is StuckLow, not
// NoPullup. Example: SDA reads 1 0 0 0 0. It is not expected, not constant, not Expected(3) = 1 1
// 1 0 1, and not the inverse 0 1 0 0 0. Then r[0] = 1, r[1] = 0 and r[2] = 0, so it is NoPullup.
LineState Judge(const Reads& r, int ownStep, int otherStep) {
  if (r == Expected(ownStep)) return LineState::Healthy;
  if (Constant(r)) return r[0] == 0 ? LineState::StuckLow : LineState::NeverLow;
  if (r == Expected(otherStep)) return LineState::FollowsOther;
  if (r == Inverted(Expected(ownStep))) return LineState::Inverted;
  // Pulled low, it went low; released, nothing lifted it again.
  if (r[0] == 1 && r[ownStep] == 0 && r[ownStep + 1] == 0) return LineState::NoPullup;
  return LineState::Other;
}

// An empty string for a healthy line lets WalkFinding::Text drop it from the joined message.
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

}  // namespace

// One "SDA SCL" digit pair per step; a healthy walk reads "11 01 11 10 11".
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

// Five looks, one after each drive change, so index i of sda and scl lines up with the step
// numbers kSdaStep and kSclStep.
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
  // Both lines start released, so step 0 should read high on both.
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

WalkFinding ReadWalk(const LineReads& reads) {
  WalkFinding finding;
  if (reads.Healthy()) return finding;
  finding.healthy = false;
  // Neither line changed over the whole walk, so no drive reached a line at all.
  finding.noAdapter = Constant(reads.sda) && Constant(reads.scl);
  finding.sda = Judge(reads.sda, kSdaStep, kSclStep);
  finding.scl = Judge(reads.scl, kSclStep, kSdaStep);
  // Crossed only when each line tracks the other's drive; one-sided following is reported per
  // line.
  finding.crossed =
      finding.sda == LineState::FollowsOther && finding.scl == LineState::FollowsOther;
  return finding;
}

std::string WalkFinding::Text() const {
  if (healthy) return {};
  if (noAdapter) return "no adapter (the status lines do not follow the drives at all)";
  if (crossed) return "SDA and SCL crossed";
  std::string text = Describe("SDA", sda);
  const std::string other = Describe("SCL", scl);
  if (!text.empty() && !other.empty()) text += "; ";
  return text + other;
}

}  // namespace tq
