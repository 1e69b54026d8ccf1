// SPDX-License-Identifier: GPL-2.0-or-later
// The transaction seam over the bit-banged bus master: every operation runs
// on the lines at once, so reads are filled before they return and Flush()
// has nothing to send. The busy handshake and the bus recovery are built
// from line reads and delay units here, as the target's protocol wants them.
#pragma once

#include "bus/IicBus.h"
#include "bus/IicMaster.h"
#include "core/Clock.h"

namespace tq {

class BitBangMaster final : public IicMaster {
 public:
  // The handshake's bounds: first the target must take SCL within 20,000
  // readings 100 delay units apart, then let go within 500 readings 1 ms
  // apart.
  static constexpr int kWaitLowReadings = 20000;
  static constexpr int kDelaysBetweenLowReadings = 100;
  static constexpr int kWaitHighReadings = 500;

  BitBangMaster(TIicBus& bus, Clock& clock) : bus_(bus), clock_(clock) {}

  void Start() override { bus_.Start(); }
  void Stop() override { bus_.Stop(); }
  void WriteBytes(const uint8_t* bytes, size_t count) override;
  void ReadBytes(uint8_t* dest, size_t count) override;
  void ReleaseScl() override { bus_.ReleaseScl(); }
  void ClockPulse() override { bus_.ClockPulse(); }
  void Delay() override { bus_.Delay(); }
  bool WaitReady() override;
  void RecoverBus() override;
  bool Flush() override { return true; }
  void Pause(int ms) override { clock_.SleepMs(ms); }

  // The transaction and byte costs as frames spend them, and what they are
  // made of: line accesses (timed with no delay units) and delay units at
  // the count in use, both counted as the probes ran.
  BusCost MeasureCost(Clock& clock) override;

  void SetDelayCount(int32_t count) override { bus_.SetDelayCount(count); }
  void ClockBurst() override { bus_.ClockBurst(); }
  void SelectPinMap(uint8_t map) override { bus_.SelectPinMap(map); }

  TIicBus& Bus() { return bus_; }

 protected:
  void Grant() override { bus_.PortAccess(true); }
  void Release() override { bus_.PortAccess(false); }

 private:
  TIicBus& bus_;
  Clock& clock_;
};

// The bus master and its transaction seam over one adapter's lines, as a
// line-level back-end holds them.
struct BitBangStack {
  BitBangStack(IicLines& lines, Clock& clock) : bus(lines), master(bus, clock) {}
  TIicBus bus;
  BitBangMaster master;
};

}  // namespace tq
