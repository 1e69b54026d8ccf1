// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/ftdi/FakeFtdi.h"

#include <algorithm>
#include <cstdio>

#include "ports/ftdi/Mpsse.h"

namespace tq::ftdi {

namespace {

// FT232H and Unknown both report the FT232H product ID.
uint16_t ProductOf(FtdiChip chip) {
  switch (chip) {
    case FtdiChip::Ft2232h:
      return kFt2232hProduct;
    case FtdiChip::Ft4232h:
      return kFt4232hProduct;
    case FtdiChip::Ft232h:
    case FtdiChip::Unknown:
      break;
  }
  return kFt232hProduct;
}

std::string Hex(uint8_t value) {
  char text[8];
  // For example, 10 prints as "0x0A".
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

}  // namespace

FakeFtdi::FakeFtdi(sim::SimWire& wire, VirtualClock& clock, FtdiChip chip, std::string serial)
    : wire_(wire), clock_(clock), chip_(chip), serial_(std::move(serial)), nowNs_(ClockNs()) {
  ResetEngine();
}

FtdiDevice FakeFtdi::Self() const {
  FtdiDevice self;
  self.product = ProductOf(chip_);
  self.bus = 1;
  // A fixed bus and address. Only product and serial are compared by Open.
  self.address = 7;
  self.serial = serial_;
  return self;
}

FtdiResult FakeFtdi::Unplugged() const {
  return {FtdiError::Gone, "No such device (it may have been disconnected)"};
}

void FakeFtdi::Note(const std::string& clause) {
  // Each clause is recorded once, however often it happens. Clauses are joined with "; ".
  if (misuse_.find(clause) != std::string::npos) return;
  misuse_ += clause + "; ";
}

// ---- the seam -----------------------------------------------------------------------

FtdiResult FakeFtdi::List(uint16_t vendor, uint16_t product, std::vector<FtdiDevice>& found) {
  found.clear();
  auto matches = [&](const FtdiDevice& d) {
    if (d.vendor != vendor) return false;
    // Product 0 lists any device whose product is a known chip. A nonzero product must match
    // exactly.
    return product == 0 ? ChipOfProduct(d.product) != FtdiChip::Unknown : d.product == product;
  };
  // The fake itself comes first unless unplugged. The entries of others_ follow and can be listed
  // but never opened.
  if (!unplugged_ && matches(Self())) found.push_back(Self());
  for (const FtdiDevice& other : others_)
    if (matches(other)) found.push_back(other);
  return {};
}

FtdiResult FakeFtdi::Open(const FtdiDevice& device, int interface) {
  // The checks run in order: unplugged, the configured refusal, then identity, then the interface
  // range 1 to MpsseInterfaces.
  if (unplugged_) return {FtdiError::NotFound, "device not found"};
  if (refusal_.error != FtdiError::None) return refusal_;
  const FtdiDevice self = Self();
  if (device.product != self.product || device.serial != self.serial)
    return {FtdiError::NotFound, "device not found"};
  if (interface < 1 || interface > MpsseInterfaces(chip_))
    return {FtdiError::Busy, "unable to claim usb device"};
  if (open_) Note("opened twice");
  open_ = true;
  // Opening leaves the interface in serial mode with no mode set, so a close straight after Open
  // adds no serial-mode note.
  mpsse_ = false;
  serialMode_ = true;
  modeSet_ = false;
  ResetEngine();
  return {};
}

FtdiResult FakeFtdi::SetLatencyTimer(int ms) {
  if (unplugged_) return Unplugged();
  if (!open_) Note("used while not open");
  latencyMs_ = ms;
  return {};
}

FtdiResult FakeFtdi::SetBitMode(uint8_t mode) {
  if (unplugged_) return Unplugged();
  if (!open_) Note("used while not open");
  // Either way the MPSSE starts afresh: a command it was stuck in is
  // abandoned, with what was queued behind it.
  ResetEngine();
  // Any mode other than kBitModeMpsse and kBitModeReset leaves both flags false.
  mpsse_ = mode == kBitModeMpsse;
  serialMode_ = mode == kBitModeReset;
  modeSet_ = true;
  return {};
}

FtdiResult FakeFtdi::Write(const uint8_t* data, size_t size, int) {
  if (unplugged_) return Unplugged();
  if (!open_) Note("used while not open");
  if (!mpsse_) Note("commands written before the MPSSE was entered");
  CatchUp();
  size_t accepted = size;
  // unplugAfter_ pulls the cable after that many bytes. With 100 set, 90 already written and 20
  // sent, 10 are accepted, bytesWritten_ reaches 100, and the call fails with Gone. The accepted
  // 10 are never queued.
  if (unplugAfter_ >= 0 && bytesWritten_ + static_cast<int64_t>(size) > unplugAfter_)
    accepted = static_cast<size_t>(std::max<int64_t>(0, unplugAfter_ - bytesWritten_));
  bytesWritten_ += static_cast<int64_t>(accepted);
  if (accepted < size) {
    // The chip loses its power with the cable: whatever it was doing stops
    // and its pins let go of the lines.
    unplugged_ = true;
    ResetEngine();
    return Unplugged();
  }
  // Outside the MPSSE, the bytes are counted but dropped.
  if (!mpsse_) return {};
  // The first byte arrives half a round trip after the host sends it, the
  // others behind it at the link's rate.
  const auto halfTrip = static_cast<int64_t>(costs_.roundTripUs * 500);
  segments_.push_back({commands_.size(), ClockNs() + halfTrip});
  commands_.insert(commands_.end(), data, data + size);
  return {};
}

FtdiResult FakeFtdi::Read(uint8_t* data, size_t size, size_t& got, int timeoutMs) {
  got = 0;
  if (unplugged_) return Unplugged();
  if (!open_) Note("used while not open");
  ++roundTrips_;
  CatchUp();
  const int64_t deadline = ClockNs() + int64_t{timeoutMs} * 1'000'000;
  // A muted read spends its whole timeout and returns nothing. Queued commands are not run.
  if (muteReads_ > 0) {
    --muteReads_;
    Advance(deadline);
    return {FtdiError::TimedOut, "usb bulk read timed out"};
  }
  Run(deadline);
  // What no send-immediate handed over leaves when the latency timer runs out.
  if (unsent_ < answers_.size()) {
    // The whole unsent run leaves together, one latency period after its first byte was produced,
    // but only if that falls within this read's timeout.
    const int64_t at = answers_[unsent_].producedNs + int64_t{latencyMs_} * 1'000'000;
    if (at <= deadline) {
      for (size_t i = unsent_; i < answers_.size(); ++i) answers_[i].readyNs = at;
      unsent_ = answers_.size();
    }
  }
  const auto halfTrip = static_cast<int64_t>(costs_.roundTripUs * 500);
  size_t n = 0;
  int64_t arrived = ClockNs();
  // A byte is handed over only once it is ready and its half trip back ends before the deadline.
  // Bytes are taken strictly in order, so one not yet ready holds back those behind it.
  while (n < size && n < answers_.size() && answers_[n].readyNs != kNever &&
         answers_[n].readyNs + halfTrip <= deadline) {
    arrived = std::max(arrived, answers_[n].readyNs + halfTrip);
    data[n] = answers_[n].byte;
    ++n;
  }
  answers_.erase(answers_.begin(), answers_.begin() + static_cast<ptrdiff_t>(n));
  // unsent_ counts from the front of answers_, so it shrinks by the bytes removed and never goes
  // below zero.
  unsent_ -= std::min(unsent_, n);
  got = n;
  if (n == size) {
    // A complete read moves time only to the arrival of its last byte. A short read spends the
    // full timeout and still reports the bytes it got.
    Advance(arrived);
    return {};
  }
  Advance(deadline);
  return {FtdiError::TimedOut, "usb bulk read timed out"};
}

FtdiResult FakeFtdi::Purge() {
  if (unplugged_) return Unplugged();
  // Drops what was queued both ways but keeps the pins, the mode and the clock settings, unlike
  // ResetEngine.
  commands_.clear();
  segments_.clear();
  next_ = 0;
  waiting_ = false;
  answers_.clear();
  unsent_ = 0;
  return {};
}

void FakeFtdi::Close() {
  if (!open_) Note("closed while not open");
  // An interface the engine put back into its serial mode stays there after
  // the close, its RTS# (AD2, tied to SDA) driving the data line.
  if (open_ && modeSet_ && serialMode_) Note("closed in serial mode, AD2 (RTS#) driving SDA");
  open_ = false;
  mpsse_ = false;
  ResetEngine();  // the pins let go of the lines
}

void FakeFtdi::Unplug() {
  unplugged_ = true;
  ResetEngine();
}

void FakeFtdi::PlugIn() {
  unplugged_ = false;
  // The unplug schedule is cleared too. The device must be opened and put into MPSSE mode again.
  unplugAfter_ = -1;
  open_ = false;
  mpsse_ = false;
  ResetEngine();
  answers_.clear();
  unsent_ = 0;
}

// ---- time ------------------------------------------------------------------------------

// The chip's time moves the virtual clock with it, so that the target's busy
// times and everything the host does next see how long the work took.
void FakeFtdi::Advance(int64_t ns) {
  // Time never moves back. The shared clock advances in whole microseconds, so with nowNs_ at
  // 2500700 it reaches 2500 µs, and the 700 ns stay in nowNs_.
  nowNs_ = std::max(nowNs_, ns);
  const int64_t us = nowNs_ / 1000;
  if (us > clock_.NowUs()) clock_.AdvanceUs(us - clock_.NowUs());
}

void FakeFtdi::CatchUp() {
  // Time the host spent elsewhere on the shared clock is carried over into the chip's time.
  nowNs_ = std::max(nowNs_, ClockNs());
}

// Commands are done in order, so the write that carried a byte is found by
// walking on from the one before.
int64_t FakeFtdi::ArrivalNs(size_t index) {
  // segment_ is a cursor kept between calls. It restarts at 0 when it lies past the index or the
  // segments were cleared.
  if (segment_ >= segments_.size() || segments_[segment_].first > index) segment_ = 0;
  while (segment_ + 1 < segments_.size() && segments_[segment_ + 1].first <= index) ++segment_;
  const Segment& s = segments_[segment_];
  // The arrival is the segment's start plus the bytes before this one at psPerByte_. At 30 bytes
  // per µs, psPerByte_ is 33333, so the 30th byte after the start arrives 999 ns later.
  return s.startNs + static_cast<int64_t>(index - s.first) * psPerByte_ / 1000;
}

void FakeFtdi::SetCosts(const FakeFtdiCosts& costs) {
  costs_ = costs;
  // A link rate of zero or less makes bytes travel in no time.
  psPerByte_ = costs.linkBytesPerUs > 0 ? static_cast<int64_t>(1e6 / costs.linkBytesPerUs) : 0;
}

double FakeFtdi::TimerPeriodNs() const {
  const double base = divideBy5_ ? 12e6 : 60e6;
  // The period is 2·(1 + divisor) ticks of 60 MHz, or of 12 MHz with divide-by-5. Divisor 29 at 60
  // MHz gives 1000 ns. The reset values, 0 with divide-by-5, give about 166.7 ns.
  return 1e9 * (1.0 + divisor_) * 2.0 / base;
}

// ---- the MPSSE ------------------------------------------------------------------------

void FakeFtdi::ResetEngine() {
  // All pins become inputs, so ApplyPins releases both lines. Pending answers are left alone.
  lowValue_ = lowDir_ = highValue_ = highDir_ = 0;
  divisor_ = 0;
  divideBy5_ = true;
  threePhase_ = false;
  waiting_ = false;
  commands_.clear();
  segments_.clear();
  next_ = 0;
  ApplyPins();
}

namespace {

// The command's length with its arguments. An unknown opcode counts as one byte. Drive-zero-only
// carries two argument bytes on the FT232H; elsewhere it is one byte and answered as invalid.
size_t LengthOf(uint8_t op, FtdiChip chip) {
  switch (op) {
    case kSetLowPins:
    case kSetHighPins:
    case kSetDivisor:
    case kClockBytes:
      return 3;
    case kClockBits:
      return 2;
    case kDriveZeroOnly:
      return chip == FtdiChip::Ft232h ? 3 : 1;
    default:
      return 1;
  }
}

}  // namespace

void FakeFtdi::Run(int64_t deadlineNs) {
  // Once the last byte has arrived, so have all the others.
  const int64_t allArrived = commands_.empty() ? 0 : ArrivalNs(commands_.size() - 1);
  while (next_ < commands_.size()) {
    const size_t length = LengthOf(commands_[next_], chip_);
    // next_ stays on the incomplete command, so a later Write can complete it.
    if (next_ + length > commands_.size()) break;  // the rest of it never came
    const int64_t start =
        nowNs_ >= allArrived ? nowNs_ : std::max(nowNs_, ArrivalNs(next_ + length - 1));
    // A command whose bytes arrive after the deadline waits for a later Read.
    if (start > deadlineNs) return;
    Advance(start);
    // Execute fails only on a wait that has not seen its level by the deadline. next_ stays on the
    // wait, so a later Run resumes it.
    if (!Execute(next_, length, deadlineNs)) return;
    next_ += length;
  }
  // The buffer is emptied only once all of it has run, so the indices held in segments_ stay valid
  // while commands remain.
  if (next_ == commands_.size()) {
    commands_.clear();
    segments_.clear();
    next_ = 0;
  }
}

bool FakeFtdi::Execute(size_t at, size_t length, int64_t deadlineNs) {
  const uint8_t op = commands_[at];
  const uint8_t a = length > 1 ? commands_[at + 1] : 0;
  const uint8_t b = length > 2 ? commands_[at + 2] : 0;
  const auto command = static_cast<int64_t>(costs_.commandNs);
  auto clocks = [&](int64_t bits) {
    // With clocksTakeTime off the period is zero, so a clock command costs only commandNs.
    // Three-phase clocking takes 1.5 periods per bit.
    const double period = costs_.clocksTakeTime ? TimerPeriodNs() * (threePhase_ ? 1.5 : 1.0) : 0;
    Advance(nowNs_ + command + static_cast<int64_t>(static_cast<double>(bits) * period));
  };
  auto invalid = [&] {
    Advance(nowNs_ + command);
    Answer(kBadCommand);
    // The chip's bad-command answer is followed by the opcode it rejected.
    Answer(op);
  };
  switch (op) {
    case kSetLowPins:
      lowValue_ = a;
      lowDir_ = b;
      ApplyPins();
      Advance(nowNs_ + command);
      break;
    case kGetLowPins:
      Advance(nowNs_ + command);
      Answer(LowPins(wire_.Sample()));
      break;
    case kSetHighPins:
      highValue_ = a;
      highDir_ = b;
      Advance(nowNs_ + command);
      break;
    case kGetHighPins:
      Advance(nowNs_ + command);
      // Outputs read back what they drive, and inputs read high. With highDir_ 0x0F and highValue_
      // 0x05, the result is 0xF5.
      Answer(static_cast<uint8_t>((highValue_ & highDir_) | ~highDir_));
      break;
    case kLoopbackOn:
    case kLoopbackOff:
    case kDivideBy5Off:
    case kDivideBy5On:
    case kThreePhaseOn:
    case kThreePhaseOff:
      if (op == kDivideBy5Off || op == kDivideBy5On) divideBy5_ = op == kDivideBy5On;
      if (op == kThreePhaseOn || op == kThreePhaseOff) threePhase_ = op == kThreePhaseOn;
      if (op == kLoopbackOn) Note("loopback turned on: the pins no longer reach the wire");
      Advance(nowNs_ + command);
      break;
    case kSetDivisor:
      divisor_ = static_cast<uint16_t>(a | (b << 8));
      Advance(nowNs_ + command);
      break;
    case kSendImmediate:
      Advance(nowNs_ + command);
      // Every answer not yet released becomes ready now. Read then needs only the half trip back.
      for (size_t i = unsent_; i < answers_.size(); ++i) answers_[i].readyNs = nowNs_;
      unsent_ = answers_.size();
      break;
    case kWaitIoHigh:
    case kWaitIoLow:
      return WaitFor(op == kWaitIoHigh, deadlineNs);
    case kClockBits:
      // The argument counts bits minus one, so 7 clocks 8 bits.
      clocks(a + 1);
      break;
    case kClockBytes:
      // The two argument bytes count bytes minus one, low byte first. 1 and 0 clock 2 bytes, which
      // is 16 bits.
      clocks((int64_t{a | (b << 8)} + 1) * 8);
      break;
    case kAdaptiveOn:
    case kAdaptiveOff:
      if (chip_ == FtdiChip::Ft4232h) {
        invalid();
        Note("adaptive clocking set on an FT4232H, which has none");
        break;
      }
      if (op == kAdaptiveOn) Note("adaptive clocking turned on: nothing is wired to its pin");
      Advance(nowNs_ + command);
      break;
    case kDriveZeroOnly:
      if (chip_ != FtdiChip::Ft232h) {
        invalid();
        Note("drive-zero-only set on a chip other than the FT232H");
        break;
      }
      Advance(nowNs_ + command);
      break;
    default:
      invalid();
      // kMarker and the other opcode excluded here still get the bad-command answer, but no note.
      if (op != kMarker && op != 0xAB) Note("an opcode no chip knows: " + Hex(op));
      break;
  }
  return true;
}

// The chip looks at GPIOL1 until it reads as wanted; every look is a read
// of the lines (the target counts them, as it counts the parallel port's).
bool FakeFtdi::WaitFor(bool high, int64_t deadlineNs) {
  // The poll state survives a return at the deadline, so a resumed wait keeps its polling interval
  // and count.
  if (!waiting_) {
    waiting_ = true;
    pollNs_ = static_cast<int64_t>(costs_.firstPollNs);
    polls_ = 0;
  }
  for (;;) {
    Advance(nowNs_);
    const sim::SimWire::Levels levels = wire_.Sample();
    const bool level = (LowPins(levels) & kSclPin) != 0;
    if (level == high) {
      waiting_ = false;
      Advance(nowNs_ + static_cast<int64_t>(costs_.commandNs));
      return true;
    }
    // The wait gives up without polling past the deadline, leaving waiting_ set.
    if (nowNs_ + pollNs_ > deadlineNs) return false;
    Advance(nowNs_ + pollNs_);
    // The interval doubles after every 16 polls, up to longestPollNs. With 1000 and 8000, polls 1
    // to 16 are 1000 ns apart, the next 16 are 2000 ns apart, and so on.
    if (++polls_ % 16 == 0)
      pollNs_ = std::min(pollNs_ * 2, static_cast<int64_t>(costs_.longestPollNs));
  }
}

void FakeFtdi::Answer(uint8_t byte) {
  // An answer records when it was produced. It cannot be read until a send-immediate or the
  // latency timer sets its readyNs.
  answers_.push_back({byte, nowNs_, kNever});
  if (answers_.size() > AnswerBufferSize(chip_))
    Note("more answers waiting than the chip's buffer holds (" +
         std::to_string(AnswerBufferSize(chip_)) + " bytes): the chip would stall");
}

void FakeFtdi::ApplyPins() {
  constexpr uint8_t kLines = kSclPin | kSdaOutPin | kSdaInPin;
  if ((lowDir_ & lowValue_ & kLines) != 0) Note("drove a bus line high instead of letting it go");
  if ((lowDir_ & kSdaInPin) != 0) Note("made AD2, which reads SDA, an output");
  // A pin pulls its line only when it is an output driving low. A pin that is an input or drives
  // high leaves the line to the pull-ups.
  const bool pullScl = (lowDir_ & kSclPin) != 0 && (lowValue_ & kSclPin) == 0;
  const bool pullSda = (lowDir_ & kSdaOutPin) != 0 && (lowValue_ & kSdaOutPin) == 0;
  // The wire is driven only when a pull changes, so repeated identical settings do not touch it.
  if (pullScl == pullScl_ && pullSda == pullSda_) return;
  pullScl_ = pullScl;
  pullSda_ = pullSda;
  wire_.Drive(pullScl, pullSda);
}

// Inputs read high (the chip's own pull-ups), outputs read what they drive;
// the pins on the bus read the bus. With no adapter wired (fault
// no-adapter) both lines read low.
uint8_t FakeFtdi::LowPins(const sim::SimWire::Levels& levels) const {
  // Outputs start as their driven value and inputs start high. The three bus bits are then
  // replaced by the sampled line levels. SDA sets both the output bit and the input bit.
  auto value = static_cast<uint8_t>((lowValue_ & lowDir_) | ~lowDir_);
  const bool wired = !wire_.Options().noAdapter;
  const bool scl = wired && levels.scl;
  const bool sda = wired && levels.sda;
  value = static_cast<uint8_t>(value & ~(kSclPin | kSdaOutPin | kSdaInPin));
  if (scl) value |= kSclPin;
  if (sda) value |= kSdaOutPin | kSdaInPin;
  return value;
}

}  // namespace tq::ftdi
