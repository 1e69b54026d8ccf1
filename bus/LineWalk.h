// SPDX-License-Identifier: GPL-2.0-or-later
// The line walk: each line pulled and released in turn by its own drive,
// both read back after every step. What the readings say about an adapter
// (a line stuck, two lines crossed, a drive not connected, a pull-up
// missing) is the same whatever the adapter is, so the reading lives here,
// apart from the check that reports it.
#pragma once

#include <array>
#include <string>

namespace tq {

class TIicBus;

// SDA and SCL as read back after each step of the walk: both released,
// SDA pulled low, released, SCL pulled low, released.
struct LineReads {
  std::array<int, 5> sda{};
  std::array<int, 5> scl{};
  // "11 01 11 10 11": SDA then SCL after each step.
  std::string Text() const;
  bool Healthy() const;
};

// Walks the lines through the bus master's own line operations and leaves
// them released.
LineReads WalkLines(TIicBus& bus);

// What one line did in the walk.
enum class LineState { Healthy, StuckLow, NeverLow, FollowsOther, Inverted, NoPullup, Other };

struct WalkFinding {
  bool healthy = true;
  bool noAdapter = false;  // neither line follows any drive
  bool crossed = false;    // each line follows the other's drive
  LineState sda = LineState::Healthy;
  LineState scl = LineState::Healthy;
  // In a few words: "SDA and SCL crossed", "SDA stuck low (...)"; empty
  // when healthy.
  std::string Text() const;
  // Whether SCL itself misbehaved, so that a clock that stays low says
  // nothing of its own about the target.
  bool SclSuspect() const { return noAdapter || crossed || scl != LineState::Healthy; }
};

WalkFinding ReadWalk(const LineReads& reads);

}  // namespace tq
