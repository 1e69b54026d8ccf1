// SPDX-License-Identifier: GPL-2.0-or-later
// The bus as the ISP layer drives it: whole conditions and bytes, the busy
// handshake, the bus recovery, pauses, and a flush. Two kinds of back-end
// stand behind it. A bit-banged master over the lines of a parallel port or
// of GPIO pins answers every operation at once. A native engine behind USB
// (an FTDI MPSSE) queues operations and sends them in one transfer, so a
// read may fill its destination only at the next Flush(), and a failure of
// the adapter is kept until that Flush() reports it.
//
// What the ISP layer may rely on, and what makes queuing possible: nothing it
// sends in a command frame is examined (only WaitReady and the reply frame
// that follows tell whether the target took it); a reply is used only after
// its frame ends and Flush() returned; WaitReady, RecoverBus and every pause
// go to the wire at once, so a queuing back-end flushes before them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "bus/BusCost.h"
#include "core/Clock.h"

namespace tq {

// 0x7F is reserved in I2C: no target answers it, in ISP mode or out of it,
// so nothing a probe sends to it can be taken for a command.
constexpr uint8_t kNobodyWrite = 0xFE;
constexpr uint8_t kNobodyRead = 0xFF;

class IicMaster {
 public:
  virtual ~IicMaster() = default;

  // ---- a transaction ----
  // A START; inside a transaction, a repeated START.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // Each byte most significant bit first, then the acknowledge clock.
  virtual void WriteBytes(const uint8_t* bytes, size_t count) = 0;
  // `count` bytes into dest, each acknowledged but the last, which is
  // answered with a not-acknowledge. dest holds them after the next Flush().
  virtual void ReadBytes(uint8_t* dest, size_t count) = 0;
  // The clock released after an acknowledge, waiting for a target that
  // stretches it (the ISP mode sequence chains its bytes this way).
  virtual void ReleaseScl() = 0;
  // SCL low for one delay unit, then released without waiting for it.
  virtual void ClockPulse() = 0;
  // One delay unit of the bit-banged bus.
  virtual void Delay() = 0;

  // ---- what needs the wire now ----
  // The target's busy handshake: it takes SCL low while it works and lets
  // go when done. true when both happened in time.
  virtual bool WaitReady() = 0;
  // Walks a target out of a half-finished transfer when a line reads low.
  virtual void RecoverBus() = 0;
  // Sends what is queued and fills the reads. false when the adapter failed
  // since the last flush; the reads since then hold 0xFF, what a bus with
  // nobody on it reads.
  virtual bool Flush() = 0;
  // A pause of `ms` milliseconds, after what is queued has gone out.
  virtual void Pause(int ms) = 0;

  // ---- the port bracket ----
  // Granted before a stretch of bus work, released after it. The count
  // keeps a release without a grant from ever reaching the device; nested
  // brackets reach it as they come, and what is queued goes out when the
  // outermost one closes.
  void PortAccess(bool on);
  int OpenBrackets() const { return openBrackets_; }
  // Releases that found nothing granted: a command that gives back what it
  // never got.
  int StrayReleases() const { return strayReleases_; }

  // ---- set-up the windows forward ----
  virtual void SetDelayCount(int32_t) {}
  virtual void ClockBurst() {}
  virtual void SelectPinMap(uint8_t) {}
  // Whether the bus times itself in delay units of the delay count
  // (IIC_SPEED), so that the count and its measurement mean something here.
  // A native engine keeps its own clock and ignores the count.
  virtual bool RunsOnDelayCount() const { return true; }

  // ---- the adapter itself ----
  // Empty while the adapter works. When it failed in a way the bus cannot
  // show (a USB adapter unplugged, a USB time-out), what happened and what
  // to do, as one line; the front ends say it after the command, which then
  // counts as failed. Told once; an adapter that stays gone is told after
  // every command that tried it.
  virtual std::string TakeFault() { return {}; }

  // What a transaction and a byte cost on this bus, timed on the wire as
  // frames spend them: write and read transactions to the reserved address
  // 0x7F, which no target answers, inside a bracket the caller holds. A
  // back-end that knows what its time is made of adds that.
  virtual BusCost MeasureCost(Clock& clock);

 protected:
  virtual void Grant() {}
  virtual void Release() {}

 private:
  int openBrackets_ = 0;
  int strayReleases_ = 0;
};

}  // namespace tq
