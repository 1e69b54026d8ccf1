// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus/IicBus.h"

namespace tq {

// ---- line level -------------------------------------------------------------

void TIicBus::SetScl(int level) {
  ++counters_.lineAccesses;
  lines_.SetScl(level);
}

void TIicBus::SetSda(int level) {
  ++counters_.lineAccesses;
  lines_.SetSda(level);
}

int TIicBus::GetScl() {
  ++counters_.lineAccesses;
  return lines_.GetScl();
}

int TIicBus::GetSda() {
  ++counters_.lineAccesses;
  return lines_.GetSda();
}

// One delay unit. The count is calibrated against exactly this loop, so the
// counter lives in memory and DelayCount is read again on every pass: the
// compiler may neither drop the loop nor hoist the bound out of it.
void TIicBus::Delay() {
  ++counters_.delayUnits;
  volatile int32_t i = 0;
  const volatile int32_t& count = DelayCount;
  while (i < count) i = i + 1;
}

void TIicBus::LongDelay() {
  Delay();
  Delay();
}

// Release SCL and wait, boundedly, for a target that stretches the clock.
bool TIicBus::ReleaseScl() {
  SetScl(1);
  uint16_t polls = 0;
  while (GetScl() == 0) {
    LongDelay();
    ++polls;
    if (polls >= kReleasePolls) break;
  }
  const bool high = GetScl() == 1;
  if (polls > counters_.worstReleasePolls) counters_.worstReleasePolls = polls;
  if (!high) ++counters_.stuckReleases;
  return high;
}

// ---- bit and byte level -----------------------------------------------------

uint8_t TIicBus::Start() {
  SetSda(1);
  Delay();
  // A data line that stays low means a target holds it or nothing answers;
  // give up before touching the clock.
  if (GetSda() == 0) return kBusSdaStuck;
  Delay();
  if (!ReleaseScl()) return kBusSclStuck;
  Delay();
  SetSda(0);  // SDA falls while SCL is high
  Delay();
  LongDelay();
  SetScl(0);
  Delay();
  return kBusOk;
}

uint8_t TIicBus::Stop() {
  SetScl(0);
  Delay();
  SetSda(0);
  Delay();
  if (!ReleaseScl()) return kBusSclStuck;
  LongDelay();
  SetSda(1);  // SDA rises while SCL is high
  LongDelay();
  return kBusOk;
}

uint8_t TIicBus::WriteBit(int bit) {
  SetScl(0);
  Delay();
  SetSda(bit != 0 ? 1 : 0);
  Delay();
  if (!ReleaseScl()) return kBusSclStuck;
  LongDelay();
  SetScl(0);
  Delay();
  return kBusOk;
}

uint8_t TIicBus::ReadBit(int& bit) {
  SetScl(0);
  Delay();
  SetSda(1);  // the line belongs to the target for this bit
  Delay();
  // A clock that does not come high is not a reason to skip the sample.
  (void)ReleaseScl();
  LongDelay();
  bit = GetSda();
  SetScl(0);
  Delay();
  return kBusOk;
}

uint8_t TIicBus::WriteByte(uint8_t value) {
  uint8_t status = 0;
  for (int n = 7; n >= 0; --n) status |= WriteBit((value >> n) & 1);
  int ack = 0;
  ReadBit(ack);
  if (ack == 1) status |= kBusNoAck;
  return status;
}

uint8_t TIicBus::ReadByte(uint8_t& value, int nack) {
  uint8_t status = 0;
  uint8_t byte = 0;
  for (int n = 0; n < 8; ++n) {
    int bit = 0;
    status |= ReadBit(bit);
    byte = static_cast<uint8_t>((byte << 1) | (bit & 1));
  }
  value = byte;
  status |= WriteBit(nack != 0 ? 1 : 0);
  return status;
}

void TIicBus::ClockPulse() {
  SetScl(0);
  Delay();
  SetScl(1);  // released without waiting for the line
  LongDelay();
}

// ---- set-up and service -----------------------------------------------------

void TIicBus::PortAccess(bool on) {
  if (on)
    lines_.Grant();
  else
    lines_.Release();
}

void TIicBus::SetDelayCount(int32_t count) { DelayCount = count; }

void TIicBus::SelectPinMap(uint8_t map) { lines_.SelectPinMap(map); }

void TIicBus::ReleaseLines() {
  SetScl(1);
  SetSda(1);
}

// A fixed train of clocks with no reads, so that the speed measurement times
// the delay loop and the port writes alone.
void TIicBus::ClockBurst() {
  SetSda(1);
  for (int n = 0; n < 100; ++n) {
    SetScl(1);
    Delay();
    SetScl(0);
    Delay();
  }
  ReleaseLines();
}

}  // namespace tq
