// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/ftdi/MpsseMaster.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ports/ftdi/Mpsse.h"

namespace tq::ftdi {

namespace {

// A rough figure per command for the host's time-out only; the chip's own
// timing is its business.
constexpr double kCommandUs = 0.5;
constexpr int kSetupTimeoutMs = 500;

}  // namespace

uint16_t DivisorForKhz(int khz) {
  // One timer period is one delay unit, a fifth of a bit: the clock is
  // 5 x khz kHz = 60 MHz / ((1 + divisor) x 2), rounded towards slower.
  const int64_t clockHz = int64_t{kUnitsPerBit} * 1000 * std::max(khz, 1);
  const int64_t halves = (kBaseClockHz + 2 * clockHz - 1) / (2 * clockHz);  // 1 + divisor
  return static_cast<uint16_t>(std::clamp<int64_t>(halves - 1, 0, 0xFFFF));
}

double TimerClockHz(uint16_t divisor) {
  return static_cast<double>(kBaseClockHz) / ((1.0 + divisor) * 2.0);
}

MpsseMaster::MpsseMaster(FtdiTransport& usb, Clock& clock, int khz, size_t answerBuffer)
    : usb_(usb),
      clock_(clock),
      khz_(khz),
      divisor_(DivisorForKhz(khz)),
      unitUs_(1e6 / TimerClockHz(divisor_)),
      answerBudget_(AnswerBudget(answerBuffer)) {
  // A program page's commands, so that queuing one never reallocates.
  commands_.reserve(size_t{1} << 18);
}

FtdiResult MpsseMaster::Setup(bool knowsAdaptiveClocking) {
  knowsAdaptiveClocking_ = knowsAdaptiveClocking;
  commands_.clear();
  reads_.clear();
  pendingUnits_ = 0;
  queuedUs_ = 0;
  waitSinceRead_ = false;
  sdaAhead_.reset();
  sclReleased_ = true;
  sdaReleased_ = true;
  // The timer pin is an output idling low; both lines are released (inputs
  // with the value 0, so that making them outputs pulls them low); the high
  // byte is left alone as inputs.
  std::vector<uint8_t> setup = {kDivideBy5Off};
  if (knowsAdaptiveClocking) setup.push_back(kAdaptiveOff);
  const uint8_t pins = kTimerPin;
  setup.insert(setup.end(),
               {kThreePhaseOff, kLoopbackOff, kSetDivisor, static_cast<uint8_t>(divisor_ & 0xFF),
                static_cast<uint8_t>(divisor_ >> 8), kSetLowPins, 0x00, pins, kSetHighPins, 0x00,
                0x00, kMarker, kSendImmediate});
  pinsSent_ = pins;
  FtdiResult result = usb_.Write(setup.data(), setup.size(), kSetupTimeoutMs);
  if (!result) return result;
  uint8_t echo[2] = {};
  size_t got = 0;
  result = usb_.Read(echo, sizeof echo, got, kSetupTimeoutMs);
  if (!result) return result;
  if (got != 2 || echo[0] != kBadCommand || echo[1] != kMarker)
    return {FtdiError::Other, "the chip does not answer as an MPSSE does"};
  return {};
}

// ---- building the queue ---------------------------------------------------------

void MpsseMaster::Emit(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) commands_.push_back(byte);
  queuedUs_ += kCommandUs;
  sdaAhead_.reset();
  idleAfterRead_ = false;
}

void MpsseMaster::Units(int64_t n) {
  pendingUnits_ += n;
  queuedUs_ += static_cast<double>(n) * unitUs_;
}

// Delay units become clocks of the timer, eight at a time where they can.
void MpsseMaster::EmitUnits() {
  int64_t n = pendingUnits_;
  pendingUnits_ = 0;
  while (n >= 8) {
    const int64_t bytes = std::min<int64_t>(n / 8, 0x10000);
    const auto field = static_cast<uint16_t>(bytes - 1);
    Emit({kClockBytes, static_cast<uint8_t>(field & 0xFF), static_cast<uint8_t>(field >> 8)});
    n -= bytes * 8;
  }
  if (n > 0) Emit({kClockBits, static_cast<uint8_t>(n - 1)});
}

void MpsseMaster::Pins() {
  uint8_t direction = kTimerPin;
  if (!sclReleased_) direction |= kSclPin;
  if (!sdaReleased_) direction |= kSdaOutPin;
  if (direction == pinsSent_) return;  // the register write would change no pin
  EmitUnits();
  Emit({kSetLowPins, 0x00, direction});
  pinsSent_ = direction;
}

void MpsseMaster::SetScl(int level) {
  sclReleased_ = level != 0;
  Pins();
}

void MpsseMaster::SetSda(int level) {
  sdaReleased_ = level != 0;
  Pins();
}

// The bit-banged master polls a released clock until it reads high; here
// the chip itself waits on the pin, however long the target stretches.
void MpsseMaster::ReleaseSclAndWait() {
  SetScl(1);
  EmitUnits();
  Emit({kWaitIoHigh});
  waitSinceRead_ = true;
}

void MpsseMaster::Read(uint8_t* dest, uint8_t mask, uint8_t pin) {
  EmitUnits();
  Emit({kGetLowPins});
  reads_.push_back({dest, mask, pin, waitSinceRead_});
  waitSinceRead_ = false;
}

void MpsseMaster::MakeRoom(size_t answers) {
  if (reads_.size() + answers > answerBudget_) Exchange();
}

// ---- bits and bytes, step for step as the bit-banged master --------------------

void MpsseMaster::WriteBit(int bit) {
  SetScl(0);
  Units(1);
  SetSda(bit);
  Units(1);
  ReleaseSclAndWait();
  Units(2);
  SetScl(0);
  Units(1);
}

// dest null: the bit is clocked but not looked at (a command frame's
// acknowledge), so it takes no room among the answers.
void MpsseMaster::ReadBit(uint8_t* dest, uint8_t mask) {
  SetScl(0);
  Units(1);
  SetSda(1);
  Units(1);
  ReleaseSclAndWait();
  Units(2);
  if (dest) Read(dest, mask, kSdaInPin);
  SetScl(0);
  Units(1);
}

void MpsseMaster::Start() {
  if (Dropping()) return;
  int sda;
  if (sdaAhead_) {
    // Read at the end of the last exchange, with both lines released and
    // nothing done on the wire since: what this START would read now.
    sda = *sdaAhead_;
    sdaAhead_.reset();
  } else {
    SetSda(1);
    Units(1);
    MakeRoom(1);
    Read(&scratch_[0], 0xFF, 0);
    if (!Exchange()) return;
    sda = (scratch_[0] & kSdaInPin) != 0 ? 1 : 0;
  }
  addressNext_ = true;
  reading_ = false;
  // A data line that stays low means a target holds it or nothing answers;
  // the clock is not touched.
  if (sda == 0) return;
  Units(1);
  ReleaseSclAndWait();
  Units(1);
  SetSda(0);  // SDA falls while SCL is high
  Units(3);
  SetScl(0);
  Units(1);
}

void MpsseMaster::Stop() {
  if (Dropping()) return;
  SetScl(0);
  Units(1);
  SetSda(0);
  Units(1);
  ReleaseSclAndWait();
  Units(2);
  SetSda(1);  // SDA rises while SCL is high
  Units(2);
  idleAfterRead_ = reading_;
  addressNext_ = false;
}

void MpsseMaster::WriteBytes(const uint8_t* bytes, size_t count) {
  if (Dropping()) return;
  if (addressNext_ && count > 0) reading_ = (bytes[0] & 1) != 0;
  addressNext_ = false;
  for (size_t n = 0; n < count; ++n) {
    for (int bit = 7; bit >= 0; --bit) WriteBit((bytes[n] >> bit) & 1);
    ReadBit(nullptr, 0);  // the acknowledge: clocked, never examined
  }
}

void MpsseMaster::ReadBytes(uint8_t* dest, size_t count) {
  for (size_t n = 0; n < count; ++n) {
    // A byte's answers never straddle two exchanges: a pause for the round
    // trip then falls between bytes, with SCL low, where targets wait anyway.
    if (!Dropping()) MakeRoom(8);
    if (Dropping()) {
      std::fill(dest + n, dest + count, 0xFF);
      return;
    }
    dest[n] = 0;
    for (int bit = 0; bit < 8; ++bit) ReadBit(&dest[n], static_cast<uint8_t>(0x80 >> bit));
    WriteBit(n + 1 == count ? 1 : 0);  // acknowledge all but the last
  }
}

void MpsseMaster::ReleaseScl() {
  if (Dropping()) return;
  ReleaseSclAndWait();
}

void MpsseMaster::ClockPulse() {
  if (Dropping()) return;
  SetScl(0);
  Units(1);
  SetScl(1);  // released without waiting for the line
  Units(2);
}

// ---- what needs an answer now ---------------------------------------------------

// The target takes SCL low while it works and lets go when done. The first
// reading goes out with the frame before it; when the target has taken the
// line, the chip waits for the release itself (for as long as a target may
// hold it), so a handshake is one round trip. The same exchange reads SDA
// for the START that follows.
bool MpsseMaster::WaitReady() {
  if (Dropping()) return false;
  uint8_t& first = scratch_[0];
  uint8_t& released = scratch_[1];
  uint8_t& sda = scratch_[2];
  MakeRoom(3);
  Read(&first, 0xFF, 0);
  QueueReleaseWait(&released, &sda);
  if (!Exchange(kBusyHoldMs)) return false;

  if ((first & kSclPin) != 0) {
    // Not taken at the first reading; the reading after the (empty) wait
    // was the second. Go on reading as the bit-banged master does, many
    // readings to an exchange.
    int readings = 2;
    bool taken = (released & kSclPin) == 0;
    std::vector<uint8_t> batch;
    while (!taken && readings < kWaitLowReadings) {
      const size_t n =
          std::min<size_t>(static_cast<size_t>(kWaitLowReadings - readings), answerBudget_);
      batch.assign(n, 0xFF);
      for (uint8_t& reading : batch) {
        Units(kDelaysBetweenLowReadings);
        Read(&reading, 0xFF, 0);
      }
      if (!Exchange()) return false;
      for (uint8_t reading : batch) {
        ++readings;
        if ((reading & kSclPin) == 0) {
          taken = true;
          break;
        }
      }
    }
    if (!taken) return false;
    QueueReleaseWait(&released, &sda);
    if (!Exchange(kBusyHoldMs)) return false;
  } else if ((released & kSclPin) == 0) {
    // Let go and taken again before the reading after the wait.
    QueueReleaseWait(&released, &sda);
    if (!Exchange(kBusyHoldMs)) return false;
  }
  if ((released & kSclPin) == 0) return false;
  if (sclReleased_ && sdaReleased_) sdaAhead_ = (sda & kSdaInPin) != 0 ? 1 : 0;
  return true;
}

// The chip waits for the target to let go of SCL, reads it, then (after the
// handshake's last delay unit and the first of the START that follows)
// reads SDA for that START.
void MpsseMaster::QueueReleaseWait(uint8_t* released, uint8_t* sda) {
  EmitUnits();
  Emit({kWaitIoHigh});
  waitSinceRead_ = true;
  Read(released, 0xFF, 0);
  Units(2);
  Read(sda, 0xFF, 0);
}

// Start/stop pairs walk a target out of a half-finished transfer. The lines
// are read one after the other, as the bit-banged master reads them.
void MpsseMaster::RecoverBus() {
  if (Dropping()) return;
  MakeRoom(1);
  Read(&scratch_[0], 0xFF, 0);
  if (!Exchange()) return;
  if ((scratch_[0] & kSdaInPin) != 0) {
    Read(&scratch_[0], 0xFF, 0);
    if (!Exchange()) return;
    if ((scratch_[0] & kSclPin) != 0) return;
  }
  for (int n = 0; n < 4; ++n) {
    Start();
    Stop();
  }
}

bool MpsseMaster::Flush() {
  if (dead_) return false;
  if (failed_) {
    // What was queued after the failure (delay units, a line change of the
    // line walk) belongs to the failed work: it must not open the next one.
    Fail();
    failed_ = false;
    return false;
  }
  if (commands_.empty() && reads_.empty() && pendingUnits_ == 0) return true;
  // After the STOP of a read the target has nothing to act on (only what it
  // was written makes it busy), so nothing moves the lines until the master
  // does: the exchange reads SDA for the next START, as the handshake's does.
  const bool ahead = idleAfterRead_ && sclReleased_ && sdaReleased_;
  uint8_t& sda = scratch_[2];
  if (ahead) {
    Units(1);  // the START's first delay unit
    MakeRoom(1);
    Read(&sda, 0xFF, 0);
  }
  if (!Exchange()) {
    failed_ = false;
    return false;
  }
  if (ahead) sdaAhead_ = (sda & kSdaInPin) != 0 ? 1 : 0;
  return true;
}

// The pause begins when the chip has done what is queued, not when the
// host handed it over.
void MpsseMaster::Pause(int ms) {
  if (!Dropping() && !(commands_.empty() && reads_.empty() && pendingUnits_ == 0)) Exchange();
  sdaAhead_.reset();
  clock_.SleepMs(ms);
}

BusCost MpsseMaster::MeasureCost(Clock& clock) {
  BusCost cost = IicMaster::MeasureCost(clock);
  if (Dropping()) return cost;
  // The quickest of a few: a round trip that lost the host to another
  // program says nothing about USB.
  int64_t best = -1;
  for (int n = 0; n < 5; ++n) {
    const int64_t start = clock.MonotonicUs();
    if (!Exchange()) return cost;
    const int64_t took = clock.MonotonicUs() - start;
    if (best < 0 || took < best) best = took;
  }
  cost.roundTripUs = static_cast<double>(best);
  cost.handshakeUs = static_cast<double>(best);
  return cost;
}

std::string MpsseMaster::TakeFault() {
  std::string text;
  if (dead_) {
    if (std::exchange(tellGone_, false)) text = goneText_;
  } else {
    text = std::exchange(fault_, {});
  }
  return text.empty() ? text : name_ + ": " + text;
}

void MpsseMaster::Grant() {
  if (OpenBrackets() != 1) return;
  // A command begins: an adapter that went away may be back.
  if (dead_ && reopen_ && reopen_()) {
    dead_ = false;
    goneText_.clear();
    fault_.clear();
  }
  // Still gone: this command fails too, and is told why.
  tellGone_ = dead_ && !goneText_.empty();
  failed_ = false;
}

void MpsseMaster::Release() {
  // Between commands the target may be reset or swapped: the next START
  // reads SDA afresh.
  sdaAhead_.reset();
}

// ---- one line at a time -----------------------------------------------------------

void MpsseMaster::DriveLine(bool scl, int level) {
  if (Dropping()) return;
  if (scl)
    SetScl(level);
  else
    SetSda(level);
}

int MpsseMaster::ReadLine(bool scl) {
  if (Dropping()) return 1;
  MakeRoom(1);
  Read(&scratch_[3], 0xFF, 0);
  if (!Exchange()) return 1;
  return (scratch_[3] & (scl ? kSclPin : kSdaInPin)) != 0 ? 1 : 0;
}

// ---- exchanges ------------------------------------------------------------------------

bool MpsseMaster::Exchange(int extraMs) {
  EmitUnits();
  // Once the work has failed, nothing more of it goes out: after an exchange
  // made to free room in the chip's buffer fails, the rest of the frame
  // would otherwise reach the freshly set-up chip and seem to pass.
  if (Dropping()) {
    Fail();
    return false;
  }
  const bool markerAfterWait = waitSinceRead_;
  commands_.push_back(kMarker);
  commands_.push_back(kSendImmediate);
  const size_t expected = reads_.size() + 2;
  const int timeoutMs = kSlackMs + static_cast<int>(std::ceil(queuedUs_ * 2 / 1000)) + extraMs;
  answers_.assign(expected, 0);
  size_t got = 0;
  ++figures_.exchanges;
  figures_.bytesWritten += static_cast<int64_t>(commands_.size());
  FtdiResult result = usb_.Write(commands_.data(), commands_.size(), timeoutMs);
  if (result) result = usb_.Read(answers_.data(), expected, got, timeoutMs);
  figures_.bytesRead += static_cast<int64_t>(got);
  commands_.clear();
  queuedUs_ = 0;
  waitSinceRead_ = false;
  sdaAhead_.reset();

  if (result && got == expected && answers_[expected - 2] == kBadCommand &&
      answers_[expected - 1] == kMarker) {
    for (size_t i = 0; i < reads_.size(); ++i) {
      const PendingRead& r = reads_[i];
      if (r.pin == 0) {
        *r.dest = answers_[i];
      } else if ((answers_[i] & r.pin) != 0) {
        *r.dest = static_cast<uint8_t>(*r.dest | r.mask);
      } else {
        *r.dest = static_cast<uint8_t>(*r.dest & ~r.mask);
      }
    }
    reads_.clear();
    return true;
  }
  if (result) result = {FtdiError::Other, "its answers came out of step"};
  // Stopped where the chip waits on SCL: a clock held low, the bus's doing.
  const bool heldClock = result.error == FtdiError::TimedOut &&
                         (got < reads_.size() ? reads_[got].afterWait : markerAfterWait);
  Fail();
  Recover(result, heldClock);
  return false;
}

// The reads of the failed work give what a bus with nobody on it gives.
void MpsseMaster::Fail() {
  for (const PendingRead& r : reads_) {
    if (r.pin == 0)
      *r.dest = 0xFF;
    else
      *r.dest = static_cast<uint8_t>(*r.dest | r.mask);
  }
  reads_.clear();
  commands_.clear();
  pendingUnits_ = 0;
  queuedUs_ = 0;
  waitSinceRead_ = false;
  sdaAhead_.reset();
  failed_ = true;
}

// The chip may still be waiting on a line, with commands and answers in its
// buffers: reset its MPSSE, throw both away and set it up again. A chip
// that cannot even be reset has gone.
void MpsseMaster::Recover(const FtdiResult& result, bool heldClock) {
  if (result.error == FtdiError::Gone) {
    Lose(result.text);
    return;
  }
  FtdiResult r = usb_.SetBitMode(kBitModeReset);
  if (r) r = usb_.Purge();
  if (r) r = usb_.SetBitMode(kBitModeMpsse);
  if (r) r = Setup(knowsAdaptiveClocking_);
  if (!r) {
    Lose(result.text.empty() ? r.text : result.text);
    return;
  }
  if (heldClock) return;  // as on the parallel port: the frame failed, nothing more
  if (result.error == FtdiError::TimedOut)
    fault_ =
        "the adapter did not answer in time (USB time-out); check the USB cable and hub, "
        "and that no other program uses the adapter";
  else
    fault_ = "USB error (" + result.text +
             "); the adapter answered again after a reset: check the "
             "USB cable and hub";
}

void MpsseMaster::Lose(const std::string& text) {
  dead_ = true;
  tellGone_ = true;
  goneText_ = "the adapter stopped answering (" + (text.empty() ? std::string("no answer") : text) +
              "): unplugged, or its USB link broke; plug it in again, and the next command opens "
              "it again";
}

}  // namespace tq::ftdi
