// SPDX-License-Identifier: GPL-2.0-or-later
// The bus master as a native engine: the FTDI MPSSE drives the lines and
// keeps the time, the host only queues. It puts on the wire exactly what
// the bit-banged master puts there (the same conditions, bits, delay
// units and reads of the lines, in the same order) so that a target cannot
// tell the two apart; what differs is who waits.
//
// - Every line change, delay unit and line read of a stretch of work is
//   queued and goes to the chip in one USB write; the reads are recorded
//   with where their bits go and filled in when the answers come back.
//   The answers of one write are kept within the chip's buffer.
// - A released SCL is waited for by the chip (wait on I/O high on the pin
//   of SCL), so clock stretching costs no round trip; a clock held for
//   longer than the USB time-out fails the exchange, the chip is purged and
//   its bit mode set again, and the frame fails as on the parallel port.
// - What needs an answer before the host can go on goes out at once: the
//   check of SDA that begins a transaction, the busy handshake, the bus
//   recovery, and every Flush() and Pause(). The exchanges of the
//   handshake and of the end of a read already carry the next START's check
//   of SDA, so a program page and its read-back cost a handful of round
//   trips.
// - The first failure is kept until Flush() reports it; until then nothing
//   more is sent and every read gives 0xFF, a bus with nobody on it. An
//   adapter that stops answering altogether (unplugged) stays failed, is
//   looked for again when each command begins, and TakeFault() says why
//   after every command it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "bus/IicMaster.h"
#include "core/Clock.h"
#include "ports/ftdi/FtdiTransport.h"

namespace tq::ftdi {

struct MpsseFigures {
  int64_t exchanges = 0;  // USB writes each followed by the read of their answers
  int64_t bytesWritten = 0;
  int64_t bytesRead = 0;
};

class MpsseMaster final : public IicMaster {
 public:
  // How long the host waits for the answers of an exchange beyond the time
  // its work takes: USB's own delays, a busy host.
  static constexpr int kSlackMs = 100;
  // The busy handshake's second phase: the target may hold SCL this long
  // (as the bit-banged master's 500 readings 1 ms apart).
  static constexpr int kBusyHoldMs = 500;
  static constexpr int kWaitLowReadings = 20000;
  static constexpr int kDelaysBetweenLowReadings = 100;

  // khz: the bit rate; answerBuffer: the chip's buffer for answers.
  MpsseMaster(FtdiTransport& usb, Clock& clock, int khz, size_t answerBuffer);

  // Puts a freshly opened chip (or one just reset) into MPSSE mode with both
  // lines released; an error when it does not answer. adaptiveClocking:
  // whether the chip knows the command that turns adaptive clocking off.
  FtdiResult Setup(bool knowsAdaptiveClocking);
  // The chip's buffer for answers, once the chip is known.
  void SetAnswerBuffer(size_t bytes) { answerBudget_ = AnswerBudget(bytes); }
  // How the adapter is named in what TakeFault() says.
  void SetName(std::string name) { name_ = std::move(name); }
  // The port could not be opened: nothing reaches a chip, every read gives
  // 0xFF and every handshake fails.
  void SetUnusable() { dead_ = true; }
  // Called at the start of a command while the adapter is gone; true when
  // it could be opened again (the fault is then forgotten).
  void SetReopen(std::function<bool()> reopen) { reopen_ = std::move(reopen); }

  // ---- the transaction seam ----
  void Start() override;
  void Stop() override;
  void WriteBytes(const uint8_t* bytes, size_t count) override;
  void ReadBytes(uint8_t* dest, size_t count) override;
  void ReleaseScl() override;
  void ClockPulse() override;
  void Delay() override { Units(1); }
  bool WaitReady() override;
  void RecoverBus() override;
  bool Flush() override;
  void Pause(int ms) override;
  bool RunsOnDelayCount() const override { return false; }
  // The probes every master is timed with, and what this one's time is made
  // of: one USB round trip (an exchange with nothing in it), which is also
  // what a busy handshake answered at once costs.
  BusCost MeasureCost(Clock& clock) override;
  std::string TakeFault() override;

  // ---- one line at a time, for the line walk ----
  // A drive is queued; a read sends what is queued and waits for its answer.
  void DriveLine(bool scl, int level);
  int ReadLine(bool scl);

  int Khz() const { return khz_; }
  double DelayUnitUs() const { return unitUs_; }
  const MpsseFigures& Figures() const { return figures_; }
  // The adapter stopped answering and was not opened again.
  bool Gone() const { return dead_; }
  const std::string& GoneText() const { return goneText_; }

 protected:
  void Grant() override;
  void Release() override;

 private:
  // Where one answer byte goes: the bits of `mask` in *dest take the bit of
  // `pin` in the answer (all of it when pin is 0).
  struct PendingRead {
    uint8_t* dest;
    uint8_t mask;
    uint8_t pin;
    bool afterWait;  // the chip waited on SCL since the answer before it
  };

  // The answers one exchange may ask for: the buffer less the end marker's
  // two bytes and a margin, so that the chip never has to hold back.
  static size_t AnswerBudget(size_t buffer) { return buffer > 128 ? buffer - 64 : 1; }
  bool Dropping() const { return failed_ || dead_; }
  // queue building, in the bit-banged master's own steps
  void Pins();
  void SetScl(int level);
  void SetSda(int level);
  void Units(int64_t n);
  void EmitUnits();
  void Emit(std::initializer_list<uint8_t> bytes);
  void ReleaseSclAndWait();
  void Read(uint8_t* dest, uint8_t mask, uint8_t pin);
  void WriteBit(int bit);
  void ReadBit(uint8_t* dest, uint8_t mask);
  void QueueReleaseWait(uint8_t* released, uint8_t* sda);
  // Room for `answers` more answer bytes in this exchange, sending what is
  // queued first when there is not.
  void MakeRoom(size_t answers);
  // Sends what is queued and fills the reads; false (and the failure kept)
  // when the answers did not all come. extraMs: how much longer the chip
  // may wait on the lines than the queued work takes.
  bool Exchange(int extraMs = 0);
  void Fail();
  void Recover(const FtdiResult& result, bool heldClock);
  void Lose(const std::string& text);

  FtdiTransport& usb_;
  Clock& clock_;
  int khz_;
  uint16_t divisor_;
  double unitUs_;
  size_t answerBudget_;
  bool knowsAdaptiveClocking_ = true;

  // the pins as the queue leaves them
  bool sclReleased_ = true;
  bool sdaReleased_ = true;
  uint8_t pinsSent_ = 0xFF;  // the direction byte last queued, 0xFF before any

  std::vector<uint8_t> commands_;
  std::vector<PendingRead> reads_;
  std::vector<uint8_t> answers_;
  int64_t pendingUnits_ = 0;
  double queuedUs_ = 0;  // what the queued work takes on the wire, roughly
  bool waitSinceRead_ = false;

  // SDA as read at the end of the last exchange, for the START that follows
  // with nothing queued in between.
  std::optional<int> sdaAhead_;
  // The transaction under way: whether its first byte is still to come, and
  // whether that byte addressed a target for reading.
  bool addressNext_ = false;
  bool reading_ = false;
  // The last thing queued is the STOP of a read: the bus is idle.
  bool idleAfterRead_ = false;
  uint8_t scratch_[4] = {};

  bool failed_ = false;
  bool dead_ = false;
  std::string name_ = "ftdi";
  std::string goneText_;
  bool tellGone_ = false;  // the command under way has not been told yet
  std::string fault_;      // told once, then forgotten
  std::function<bool()> reopen_;
  MpsseFigures figures_;
};

}  // namespace tq::ftdi
