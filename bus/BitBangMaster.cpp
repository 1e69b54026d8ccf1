#include "bus/BitBangMaster.h"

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

// Start/stop pairs walk a target out of a half-finished transfer.
void BitBangMaster::RecoverBus() {
  if (bus_.GetSda() == 1 && bus_.GetScl() == 1) return;
  for (int n = 0; n < 4; ++n) {
    bus_.Start();
    bus_.Stop();
  }
}

}  // namespace tq
