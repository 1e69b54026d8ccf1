// SPDX-License-Identifier: GPL-2.0-or-later
// A fake FTDI adapter behind the transport seam: an MPSSE command
// interpreter whose pins drive the simulated wire, so the real engine and
// everything above it run against the simulated target. It keeps time on
// the virtual clock by a cost model of USB and of the chip, so that a test
// never waits and a benchmark can state what a run would take.
//
// It knows the commands the engine sends and what a chip does with others:
// setting and reading the low and high pins, loopback, the clock divisor
// and divide-by-5, three-phase and adaptive clocking (FT232H and FT2232H),
// drive-zero-only (FT232H), clocks without data, send-immediate, and the
// waits on GPIOL1. Data shifting is not modelled; an opcode it does not
// know is answered as the chip answers an invalid one (0xFA, the opcode).
//
// The wiring is the engine's (ports/ftdi/Mpsse.h): SCL on AD5, SDA out on
// AD1 and in on AD2. It notes what the wiring forbids: a line driven high,
// more answers in one exchange than the chip's buffer holds, commands
// before the MPSSE was entered, an interface closed in its serial mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "ports/ftdi/FtdiTransport.h"
#include "sim/SimWire.h"

namespace tq::ftdi {

// What the fake charges on the virtual clock.
struct FakeFtdiCosts {
  // A write reaching the chip and its answers coming back: one high-speed
  // USB round trip, half each way.
  double roundTripUs = 125;
  // Command bytes over the link while the chip takes them in: 40 MB/s, what
  // an FT232H moves over high-speed USB (its bulk ceiling is 53 MB/s).
  double linkBytesPerUs = 40;
  // A command that clocks nothing: six cycles of the 60 MHz engine.
  double commandNs = 100;
  // A wait on GPIOL1 looks at the pin this often at first, then (after 16
  // looks at each) ever less often, up to longestPollNs; what it costs the
  // run is the hold itself.
  double firstPollNs = 500;
  double longestPollNs = 100'000;
  // Whether clocking the timer (the delay units) takes its time.
  bool clocksTakeTime = true;

  // Nothing but the waits on a held line takes time: a run costs what it
  // costs on the other simulated ports, none, so its log (the time an Auto
  // took) reads the same.
  static FakeFtdiCosts Free() {
    FakeFtdiCosts costs;
    costs.roundTripUs = 0;
    costs.linkBytesPerUs = 0;  // no limit
    costs.commandNs = 0;
    costs.clocksTakeTime = false;
    return costs;
  }
};

class FakeFtdi final : public FtdiTransport {
 public:
  FakeFtdi(sim::SimWire& wire, VirtualClock& clock, FtdiChip chip = FtdiChip::Ft232h,
           std::string serial = "TQ000001");

  // ---- the transport seam ----
  FtdiResult List(uint16_t vendor, uint16_t product, std::vector<FtdiDevice>& found) override;
  FtdiResult Open(const FtdiDevice& device, int interface) override;
  FtdiResult SetLatencyTimer(int ms) override;
  FtdiResult SetBitMode(uint8_t mode) override;
  FtdiResult Write(const uint8_t* data, size_t size, int timeoutMs) override;
  FtdiResult Read(uint8_t* data, size_t size, size_t& got, int timeoutMs) override;
  FtdiResult Purge() override;
  void Close() override;

  // ---- the bench around it ----
  void SetCosts(const FakeFtdiCosts& costs);
  // Other adapters on USB, listed beside this one; they cannot be opened.
  void AddOtherDevice(const FtdiDevice& device) { others_.push_back(device); }
  // Opening fails with this from now on (a permission, a driver holding it).
  void RefuseOpen(FtdiResult result) { refusal_ = std::move(result); }
  // The chip stops answering once this many more command bytes reached it,
  // as when its cable is pulled in the middle of a transfer.
  void UnplugAfter(int64_t bytes) { unplugAfter_ = bytesWritten_ + bytes; }
  // Plugged in again: a fresh chip, to be opened anew.
  void PlugIn();
  // Pulled out now.
  void Unplug();
  // The next `reads` reads of answers get none, as over a stalled USB
  // link; the chip does nothing meanwhile.
  void StopAnswering(int reads) { muteReads_ = reads; }

  // ---- what it saw ----
  FtdiDevice Self() const;
  bool IsOpen() const { return open_; }
  // Reads of answers the engine asked for: one per USB round trip.
  int64_t RoundTrips() const { return roundTrips_; }
  int64_t BytesWritten() const { return bytesWritten_; }
  // Everything done against the wiring or the chip, one clause each; empty
  // when nothing was.
  const std::string& Misuse() const { return misuse_; }
  uint8_t LowDirection() const { return lowDir_; }

 private:
  struct AnswerByte {
    uint8_t byte;
    int64_t producedNs;
    int64_t readyNs;  // when it leaves the chip; kNever until then
  };
  struct Segment {  // command bytes of one write, arriving at the link's rate
    size_t first;
    int64_t startNs;
  };
  static constexpr int64_t kNever = INT64_MAX;

  int64_t ClockNs() const { return clock_.NowUs() * 1000; }
  void Advance(int64_t ns);
  void CatchUp();
  int64_t ArrivalNs(size_t index);
  // Runs the commands that have arrived, until the deadline; stops early in
  // a wait the wire does not end in time.
  void Run(int64_t deadlineNs);
  // false: stopped in a wait at the deadline (the command is done again
  // later, unless the chip is reset).
  bool Execute(size_t at, size_t length, int64_t deadlineNs);
  bool WaitFor(bool high, int64_t deadlineNs);
  void Answer(uint8_t byte);
  void ApplyPins();
  uint8_t LowPins(const sim::SimWire::Levels& levels) const;
  double TimerPeriodNs() const;
  void ResetEngine();
  void Note(const std::string& clause);
  FtdiResult Unplugged() const;

  sim::SimWire& wire_;
  VirtualClock& clock_;
  FtdiChip chip_;
  std::string serial_;
  FakeFtdiCosts costs_;
  int64_t psPerByte_ = 25'000;  // the link's time for a byte, at 40 MB/s
  std::vector<FtdiDevice> others_;
  FtdiResult refusal_;

  bool open_ = false;
  bool mpsse_ = false;
  bool serialMode_ = true;  // the interface's own mode, as a chip comes up
  bool modeSet_ = false;    // the engine set a bit mode since the open
  bool unplugged_ = false;
  int muteReads_ = 0;
  int64_t unplugAfter_ = -1;
  int latencyMs_ = 16;

  int64_t nowNs_ = 0;  // the chip's own time, never behind the clock when it acts
  std::vector<uint8_t> commands_;
  std::vector<Segment> segments_;
  size_t next_ = 0;                  // the first command not yet done
  size_t segment_ = 0;               // the write that carried it, or one before
  std::vector<AnswerByte> answers_;  // not yet read by the host
  size_t unsent_ = 0;                // answers_ from here have not left the chip

  // the MPSSE
  uint8_t lowValue_ = 0, lowDir_ = 0, highValue_ = 0, highDir_ = 0;
  uint16_t divisor_ = 0;
  bool divideBy5_ = true;
  bool threePhase_ = false;
  bool waiting_ = false;
  int64_t pollNs_ = 0;
  int polls_ = 0;
  bool pullScl_ = false, pullSda_ = false;

  int64_t roundTrips_ = 0;
  int64_t bytesWritten_ = 0;
  std::string misuse_;
};

}  // namespace tq::ftdi
