// SPDX-License-Identifier: GPL-2.0-or-later
// The bit-banged I2C bus master. It runs over the two lines of any adapter
// (IicLines) and times itself in delay units, busy loops whose length is the
// delay count. One instance in the program for a line-level adapter; tests
// build their own over fake lines or a fake port.
#pragma once

#include <cstdint>

#include "bus/IicLines.h"

namespace tq {

// The status bytes of the bit and byte operations.
enum : uint8_t {
  kBusOk = 0,
  kBusSclStuck = 1,    // SCL did not come high after its release
  kBusNoAck = 2,       // WriteByte: the byte was not acknowledged
  kBusSdaStuck = 4,    // Start: SDA did not read high, SCL untouched
};

// What the master has done since it was made (or since the counters were
// reset), counted as it ran: what a bit-banged bus spends its time on, and
// how long the target stretched the clock.
struct BusCounters {
  int64_t lineAccesses = 0;  // drives and reads of a line
  int64_t delayUnits = 0;
  int worstReleasePolls = 0;  // the longest wait for a released SCL, in polls
  int stuckReleases = 0;      // releases after which SCL stayed low
};

class TIicBus {
 public:
  // A released SCL that stays low is waited for at most this many polls.
  static constexpr uint16_t kReleasePolls = 500;

  // Touches nothing: the adapter's start-up is the lines' own.
  explicit TIicBus(IicLines& lines) : lines_(lines) {}

  // line level
  void SetScl(int level);
  void SetSda(int level);
  int GetScl();
  int GetSda();
  void Delay();
  void LongDelay();
  bool ReleaseScl();

  // bit and byte level; the results are the status bytes above
  uint8_t Start();
  uint8_t Stop();
  uint8_t WriteBit(int bit);
  uint8_t ReadBit(int& bit);
  uint8_t WriteByte(uint8_t value);
  uint8_t ReadByte(uint8_t& value, int nack);
  void ClockPulse();

  // set-up and service
  void PortAccess(bool on);
  void SetDelayCount(int32_t count);
  void SelectPinMap(uint8_t map);
  void ReleaseLines();
  void ClockBurst();

  IicLines& Lines() { return lines_; }
  const BusCounters& Counters() const { return counters_; }
  void ResetCounters() { counters_ = {}; }

  int32_t DelayCount = 150;  // read afresh on every iteration of Delay

 private:
  IicLines& lines_;
  BusCounters counters_;
};

}  // namespace tq
