// SPDX-License-Identifier: GPL-2.0-or-later
#include "bus/BitBangMaster.h"

#include <algorithm>

namespace tq {

void BitBangMaster::WriteBytes(const uint8_t* bytes, size_t count) {
  for (size_t n = 0; n < count; ++n) bus_.WriteByte(bytes[n]);
}

void BitBangMaster::ReadBytes(uint8_t* dest, size_t count) {
  for (size_t n = 0; n < count; ++n) bus_.ReadByte(dest[n], n + 1 == count ? 1 : 0);
}

// The target holds SCL low while it works. First wait for it to take the
// line (busy-waiting in delay units), then for it to let go (in 1 ms sleeps).
bool BitBangMaster::WaitReady() {
  bool taken = false;
  for (int reading = 0; reading < kWaitLowReadings; ++reading) {
    if (bus_.GetScl() == 0) {
      taken = true;
      break;
    }
    for (int n = 0; n < kDelaysBetweenLowReadings; ++n) bus_.Delay();
  }
  if (!taken) return false;

  bool released = false;
  for (int reading = 0; reading < kWaitHighReadings; ++reading) {
    if (bus_.GetScl() == 1) {
      released = true;
      break;
    }
    clock_.SleepMs(1);
  }
  if (!released) return false;

  bus_.Delay();
  return true;
}

BusCost BitBangMaster::MeasureCost(Clock& clock) {
  BusCost cost = IicMaster::MeasureCost(clock);
  const int32_t count = bus_.DelayCount;
  bus_.SetDelayCount(0);
  const BusCost bare = IicMaster::MeasureCost(clock);
  bus_.SetDelayCount(count);
  // What one byte is made of, counted on a byte to the reserved address
  // 0x7F, which nobody answers.
  bus_.Start();
  bus_.WriteByte(kNobodyWrite);
  bus_.ResetCounters();
  bus_.WriteByte(kNobodyRead);
  const BusCounters byte = bus_.Counters();
  bus_.Stop();
  if (byte.lineAccesses > 0) cost.accessUs = bare.writeByteUs / static_cast<double>(byte.lineAccesses);
  if (byte.delayUnits > 0)
    cost.delayUnitUs =
        std::max(0.0, (cost.writeByteUs - bare.writeByteUs) / static_cast<double>(byte.delayUnits));
  // A handshake answered at once: SCL read low, read high, one delay unit.
  cost.handshakeUs = 2 * cost.accessUs.value_or(0) + cost.delayUnitUs.value_or(0);
  return cost;
}

// Start/stop pairs walk a target out of a half-finished transfer.
void BitBangMaster::RecoverBus() {
  if (bus_.GetSda() == 1 && bus_.GetScl() == 1) return;
  for (int n = 0; n < 4; ++n) {
    bus_.Start();
    bus_.Stop();
  }
}

}  // namespace tq
