// SPDX-License-Identifier: GPL-2.0-or-later
// The bus lines on two GPIO lines of a Linux board, as the kernel's
// i2c-gpio puts them under i2c-algo-bit: SDA and SCL are each one line of a
// GPIO chip, requested as open-drain outputs with the chip's pull-up where
// it has one, and read back line by line. Where the chip or the kernel
// cannot make a line open-drain, the line is emulated the way the kernel
// emulates it: released is an input, pulled low is an output driving 0.
//
// Every line change and read the bus master makes is one call on the chip,
// in the same order as the register accesses on the parallel port; the
// lines are requested once, when the port opens, and held for the whole
// run, so the bracket has nothing to do.
#pragma once

#include <memory>
#include <string>

#include "bus/Adapter.h"
#include "bus/BitBangMaster.h"
#include "bus/IicLines.h"
#include "core/Clock.h"
#include "ports/gpio/GpiodCalls.h"

namespace tq {

// The Raspberry Pi header's I2C pins, 3 (GPIO2, SDA) and 5 (GPIO3, SCL), on
// the board's first GPIO chip. Both carry 1.8 kOhm pull-ups on the board.
constexpr const char* kDefaultGpioChip = "gpiochip0";
constexpr unsigned kDefaultGpioSda = 2;
constexpr unsigned kDefaultGpioScl = 3;

// The name the lines are requested under: what gpioinfo and a second program
// are told holds them.
constexpr const char* kGpioConsumer = "tarnquill";

struct GpioPortSettings {
  // A path (/dev/gpiochip0), a name (gpiochip0), a number (0) or a label
  // (pinctrl-bcm2711).
  std::string chip = kDefaultGpioChip;
  unsigned sda = kDefaultGpioSda;
  unsigned scl = kDefaultGpioScl;
  // Emulate open-drain even where the chip has it: for a chip that reads
  // back what it drives instead of the pin.
  bool emulate = false;
};

// Whether a read of a released output line gives the pin's level.
enum class ReadBack {
  FollowsPin,
  FollowsDrive,  // the chip reads its own output latch: a held line reads high
  Unknown,       // the check could not be made (the line reads low as an input
                 // too, or the chip refuses the configuration the check needs)
};

class GpioLines final : public IicLines {
 public:
  // An access that costs more than this makes an Auto too slow for a
  // production line; the start-up says so.
  static constexpr double kSlowAutoSeconds = 300;
  // Line accesses (drives and reads) of an Auto of a 64 KB chip: the bus
  // master's own count, kept here so the start-up can project the time
  // before anything ran.
  static constexpr long long kAuto64KAccesses = 7'851'546;

  // Opens the chip, checks both offsets and requests the lines released,
  // then times a few reads against the clock. When the chip or a line
  // cannot be had, every drive does nothing and every read gives 1 (what a
  // bus with nobody on it reads), so the commands fail with their own
  // messages, and Problem() says why and what to do.
  GpioLines(GpiodCalls& calls, GpioPortSettings settings, Clock& clock);
  // Releases both lines (they float up to the pull-ups) and closes the chip.
  ~GpioLines() override;
  GpioLines(const GpioLines&) = delete;
  GpioLines& operator=(const GpioLines&) = delete;

  void SetScl(int level) override { Set(scl_, level); }
  void SetSda(int level) override { Set(sda_, level); }
  int GetScl() override { return Get(scl_); }
  int GetSda() override { return Get(sda_); }

  // "/dev/gpiochip0 (pinctrl-bcm2711), SDA line 2, SCL line 3", and how
  // the lines are driven when it is not the usual way.
  std::string Describe() const override;
  std::string Problem() const override { return problem_; }
  // Empty, or one line for the start-up log: the chip is too slow for a
  // production run, with the time an Auto would take.
  std::string Warning() const override { return warning_; }

  // The lines check's advice when the walk finds the lines wrong, in terms
  // of two GPIO lines: offsets given the wrong way round, a missing
  // pull-up, a wire on another pin.
  std::string WiringAdvice(const WalkFinding& finding, const std::string& guide) const override;

  const GpioPortSettings& Settings() const { return settings_; }
  const GpioChipInfo& Chip() const { return chipInfo_; }
  const std::string& ChipPath() const { return chipPath_; }
  bool Opened() const { return sda_.handle >= 0 && scl_.handle >= 0; }
  bool SdaEmulated() const { return sda_.emulated; }
  bool SclEmulated() const { return scl_.emulated; }
  // Whether the chip's own pull-up was granted on each line.
  bool SdaPullUp() const { return sda_.pullUp; }
  bool SclPullUp() const { return scl_.pullUp; }
  // One line access in microseconds, measured when the port opened.
  double AccessUs() const { return accessUs_; }

  // Whether reading the line while it is released gives the pin's level.
  // Switches the released line to an input to learn the pin's level, then
  // makes it an open-source output set to 0 (which never drives) and reads
  // it again: a chip that reads back its latch then says 0 where the pin is
  // high. The line goes back through an input to released, so it never
  // pulls low on the way. An emulated line is an input when released, so it
  // always follows the pin. The port asks this of both lines when it opens
  // and emulates a line whose chip reads back its drive: on such a chip an
  // open-drain line would never see the target's acknowledge.
  ReadBack CheckReadBack(bool sda);
  // Whether the opening found the chip reading back its drive on a line.
  bool ReadsDrive() const { return sda_.readsDrive || scl_.readsDrive; }

  // "4 h 15 min", "52 s": a projected duration for a person.
  static std::string DurationText(double seconds);

 private:
  struct Line {
    const char* role;  // "SDA", "SCL"
    unsigned offset = 0;
    int handle = -1;
    bool emulated = false;
    bool pullUp = false;
    bool readsDrive = false;  // emulated because the chip reads back its drive
  };

  bool OpenChip();
  void Close();
  bool CheckOffset(const Line& line);
  bool Request(Line& line);
  void EmulateWhereReadBackFollowsTheDrive(Line& line);
  std::string LineText(const Line& line) const;
  void Set(Line& line, int level);
  int Get(Line& line);
  void Fail(const std::string& text);
  void MeasureAccess(Clock& clock);
  std::string ChipText() const;

  GpiodCalls& calls_;
  GpioPortSettings settings_;
  int chip_ = -1;
  std::string chipPath_;
  GpioChipInfo chipInfo_;
  Line sda_{"SDA"};
  Line scl_{"SCL"};
  double accessUs_ = 0;
  std::string problem_;
  std::string warning_;
};

// A GPIO back-end whole: the chip's two lines and the bit-banged bus over
// them.
class GpioAdapter final : public Adapter {
 public:
  GpioAdapter(GpiodCalls& calls, GpioPortSettings settings, Clock& clock)
      : lines_(calls, std::move(settings), clock), stack_(lines_, clock) {}

  IicMaster& Master() override { return stack_.master; }
  IicLines& Lines() override { return lines_; }
  std::string Describe() const override { return lines_.Describe(); }
  std::string Problem() const override { return lines_.Problem(); }
  std::string Warning() const override { return lines_.Warning(); }

  GpioLines& Gpio() { return lines_; }
  TIicBus& Bus() { return stack_.bus; }

 private:
  GpioLines lines_;
  BitBangStack stack_;
};

}  // namespace tq
