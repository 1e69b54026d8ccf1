// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/gpio/GpioLines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tq {

namespace {

// The start-up reads the lines this often, or for this long at most, to
// time them: a chip behind an I2C expander takes milliseconds per call and
// must not hold up the start for long.
constexpr int kTimingReads = 64;
// With kTimingReads this bounds MeasureAccess: it stops after 64 reads or once 20 ms have passed,
// whichever comes first.
constexpr int64_t kTimingBudgetUs = 20'000;

bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The errors a request gives when the kernel does not take a configuration. Only these let Request
// go on to the next, plainer configuration.
bool Refused(int error) { return error == EINVAL || error == EOPNOTSUPP || error == ENOTTY; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Ends in "=", so callers append NAME to show what goes after it.
constexpr const char* kListChips = "gpiodetect (package gpiod) lists the chips; name one with gpio:chip=";

// A next step for the errno of a failed open. OpenChip appends NAME to the answers that end in
// "=".
const char* OpenHint(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "add your user to the group the chips belong to (ls -l /dev/gpiochip*), or give "
             "them to plugdev with the udev rule in /usr/share/doc/tarnquill/"
             "60-tarnquill-gpio.rules; then log in again";
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case ENOTTY: return "no such GPIO chip here; gpiodetect (package gpiod) lists the chips; name one with gpio:chip=";
    case EBUSY: return "another program holds the chip";
    default: return "gpiodetect (package gpiod) lists the chips; name one with gpio:chip=";
  }
}

}  // namespace

// Each step runs only when the one before it succeeded, and Fail keeps the first reason, so
// Problem() names the first cause. The read-back check needs both lines requested and released.
// The timing comes last so that it times reads of the lines as they will be used.
GpioLines::GpioLines(GpiodCalls& calls, GpioPortSettings settings, Clock& clock)
    : calls_(calls), settings_(std::move(settings)) {
  sda_.offset = settings_.sda;
  scl_.offset = settings_.scl;
  if (OpenChip() && CheckOffset(sda_) && CheckOffset(scl_) && Request(sda_) && Request(scl_)) {
    EmulateWhereReadBackFollowsTheDrive(sda_);
    EmulateWhereReadBackFollowsTheDrive(scl_);
    MeasureAccess(clock);
    return;
  }
  // Half a bus is no bus: a port that could not be had holds nothing.
  Close();
}

GpioLines::~GpioLines() { Close(); }

void GpioLines::Close() {
  // Let go of the bus before giving the lines back: the kernel leaves a
  // freed line as it was, and a line left pulling low would hold the
  // target's bus for whoever comes next.
  for (Line* line : {&scl_, &sda_}) {
    // Handles are reset to -1 as they are released, so a second Close (the failed constructor's,
    // then the destructor's) only repeats the chip check.
    if (line->handle < 0) continue;
    // Level 1 releases either kind of line: an open-drain line writes 1, and an emulated line
    // becomes an input.
    Set(*line, 1);
    calls_.ReleaseLine(line->handle);
    line->handle = -1;
  }
  if (chip_ >= 0) calls_.CloseChip(chip_);
  chip_ = -1;
}

// ---- opening ------------------------------------------------------------------

bool GpioLines::OpenChip() {
  // The path follows from how the chip is given. "/dev/x" is used as is, "1" becomes
  // /dev/gpiochip1, and "gpiochip1" becomes /dev/gpiochip1. A text with a slash that is not at its
  // start gets no path.
  const std::string& given = settings_.chip;
  std::string path;
  if (!given.empty() && given[0] == '/') {
    path = given;
  } else if (AllDigits(given)) {
    path = "/dev/gpiochip" + given;
  } else if (!given.empty() && given.find('/') == std::string::npos) {
    path = "/dev/" + given;
  }
  // When no path was built, the given text itself stands in the messages.
  chipPath_ = path.empty() ? given : path;

  // Starting from ENOENT makes an unbuilt path behave like a missing device, which lets the label
  // search below run.
  int error = ENOENT;
  if (!path.empty()) {
    const int chip = calls_.OpenChip(path);
    if (chip >= 0) {
      chip_ = chip;
    } else {
      error = -chip;
    }
  }
  // Not a path, a name or a number that opens: perhaps a label, which the
  // chip carries whatever number it got at boot ("pinctrl-rp1").
  bool labelSearched = false;
  int searchError = 0;
  // "gpiochip7" is a name and nothing else.
  const bool plainName = given.rfind("gpiochip", 0) == 0 && AllDigits(given.substr(8));
  // A label is searched for only when the open found nothing (ENOENT, not a permission error), and
  // only when the given text is not an absolute path, a number or a gpiochipN name. For those
  // three a missing device is the answer. Example: "pinctrl-rp1" tries /dev/pinctrl-rp1, fails
  // with ENOENT, and the search runs.
  if (chip_ < 0 && error == ENOENT && (given.empty() || given[0] != '/') && !AllDigits(given) &&
      !plainName) {
    labelSearched = true;
    for (const std::string& candidate : calls_.ChipPaths()) {
      const int chip = calls_.OpenChip(candidate);
      if (chip < 0) {
        // Only the first open error is kept. It tells a search blocked by permissions from one
        // that found no match.
        if (searchError == 0) searchError = -chip;
        continue;
      }
      GpioChipInfo info;
      // A chip whose info cannot be read or whose label differs is closed again. The match stays
      // open as chip_, and its path replaces the given text.
      if (calls_.ChipInfo(chip, info) == 0 && info.label == given) {
        chip_ = chip;
        chipPath_ = candidate;
        break;
      }
      calls_.CloseChip(chip);
    }
  }
  if (chip_ < 0) {
    if (labelSearched) {
      std::string text = "no GPIO chip named or labelled \"" + given + "\"";
      // When some chips could not be opened for permission, the label may be among them, so the
      // hint is about permissions rather than listing the chips.
      if (searchError == EACCES || searchError == EPERM)
        text += " among the chips this user may open; " + std::string(OpenHint(searchError));
      else
        text += "; " + std::string(kListChips) + "NAME";
      Fail(text);
    } else {
      std::string hint = OpenHint(error);
      if (hint.back() == '=') hint += "NAME";
      Fail(chipPath_ + ": " + std::strerror(error) + "; " + hint);
    }
    return false;
  }
  // chipInfo_ supplies the line count CheckOffset relies on and the label ChipText shows.
  const int result = calls_.ChipInfo(chip_, chipInfo_);
  if (result < 0) {
    Fail(chipPath_ + ": " + std::strerror(-result) + "; " + kListChips + "NAME");
    return false;
  }
  return true;
}

// Valid offsets run from 0 to lines - 1. Example: on a chip of 54 lines, offset 60 is told "its
// lines are 0 to 53".
bool GpioLines::CheckOffset(const Line& line) {
  if (line.offset < chipInfo_.lines) return true;
  if (chipInfo_.lines == 0) {
    Fail(ChipText() + " has no lines; " + kListChips + "NAME");
    return false;
  }
  Fail(ChipText() + " has no line " + std::to_string(line.offset) + " for " + line.role +
       ": its lines are 0 to " + std::to_string(chipInfo_.lines - 1) +
       "; choose sda= and scl= from them (gpioinfo lists them)");
  return false;
}

bool GpioLines::Request(Line& line) {
  const std::string what = ChipText() + " line " + std::to_string(line.offset) + " (" +
                           line.role + ")";
  GpioLineInfo info;
  const int infoResult = calls_.LineInfo(chip_, line.offset, info);
  if (infoResult < 0) {
    Fail(what + ": " + std::strerror(-infoResult) + "; " + kListChips + "NAME");
    return false;
  }
  // Always records its message and returns false. The driver hint is added when the holder's name
  // contains "i2c" in any case, or when the offset is one of the two default ones.
  auto inUse = [&](const std::string& consumer) {
    std::string text = what + " is in use by " +
                       (consumer.empty() ? std::string("the kernel (no consumer named)")
                                         : "\"" + consumer + "\"");
    text += "; stop the program or driver that holds it, or choose other lines with sda= and scl=";
    if (Lower(consumer).find("i2c") != std::string::npos || line.offset == 2 || line.offset == 3)
      text +=
          "; on a Raspberry Pi the I2C driver holds GPIO2 and GPIO3 when dtparam=i2c_arm=on: "
          "turn it off (raspi-config, or that line in /boot/firmware/config.txt) and reboot";
    Fail(text);
    return false;
  };
  // A line already held is refused before any request, so the message can name who holds it.
  if (info.used) return inUse(info.consumer);

  // The usual way first: open-drain with the chip's pull-up. A kernel older
  // than the bias flags refuses them. A chip without open-drain has it
  // emulated by the kernel; should a kernel refuse it all the same, the
  // line is emulated here as the kernel would.
  const GpioLineConfig tries[] = {
      {GpioDrive::OpenDrain, true, 1},
      {GpioDrive::OpenDrain, false, 1},
      {GpioDrive::Input, true, 1},
      {GpioDrive::Input, false, 1},
  };
  int error = 0;
  for (const GpioLineConfig& config : tries) {
    const bool emulated = config.drive == GpioDrive::Input;
    // With drive=emulated the open-drain tries are skipped, and only the two input configurations
    // are tried.
    if (settings_.emulate && !emulated) continue;
    const int handle = calls_.RequestLine(chip_, line.offset, config, kGpioConsumer);
    if (handle >= 0) {
      line.handle = handle;
      line.emulated = emulated;
      line.pullUp = config.pullUp;
      if (!emulated) return true;
      // An emulated line pulls low by becoming an output; a kernel that
      // cannot change a requested line's direction cannot emulate.
      const int probe = calls_.Reconfigure(handle, config);
      if (probe >= 0) return true;
      if (settings_.emulate)
        Fail(what + ": drive=emulated needs Linux 5.5 or later, whose kernel can switch a "
                    "requested line's direction (" + std::strerror(-probe) +
             "); update the kernel, or use lines of a chip that reads back the pin");
      else
        Fail(what + ": the chip has no open-drain output and the kernel cannot switch a line's "
                    "direction (" + std::strerror(-probe) +
             "); use Linux 5.5 or later, or lines of another chip");
      return false;
    }
    // Kept for the final message: the error of the last try made.
    error = -handle;
    // The line was taken between the LineInfo look and the request, so it is looked up again to
    // name its new holder.
    if (error == EBUSY) {
      // Taken between the look and the request.
      GpioLineInfo again;
      calls_.LineInfo(chip_, line.offset, again);
      return inUse(again.consumer);
    }
    // Any error other than a refusal ends the tries at once. A refused last try also reaches the
    // message below, with that error.
    if (!Refused(error)) break;
  }
  Fail(what + ": " + std::strerror(error) + "; " +
       (error == EACCES || error == EPERM ? OpenHint(error) : "choose other lines with sda= and scl="));
  return false;
}

void GpioLines::EmulateWhereReadBackFollowsTheDrive(Line& line) {
  // Only open-drain lines are checked. If the switch to input fails, the line stays open-drain,
  // already released by CheckReadBack.
  if (line.emulated || CheckReadBack(&line == &sda_) != ReadBack::FollowsDrive) return;
  if (calls_.Reconfigure(line.handle, {GpioDrive::Input, line.pullUp, 1}) < 0) return;
  line.emulated = true;
  line.readsDrive = true;
}

void GpioLines::MeasureAccess(Clock& clock) {
  const int64_t start = clock.MonotonicUs();
  int reads = 0;
  int64_t elapsed = 0;
  // Alternates SDA and SCL reads. The loop always runs at least once, so reads is never 0 in the
  // division below.
  while (reads < kTimingReads) {
    (reads % 2 == 0) ? Get(sda_) : Get(scl_);
    ++reads;
    elapsed = clock.MonotonicUs() - start;
    if (elapsed >= kTimingBudgetUs) break;
  }
  // Worked example: 64 reads in 640 us gives 10 us each. The projection is then 10 × 7,851,546 /
  // 1e6 ≈ 78.5 s, under 300, so no warning. At 40 us it is about 314 s, and the warning is set.
  accessUs_ = static_cast<double>(elapsed) / reads;
  const double autoSeconds = accessUs_ * static_cast<double>(kAuto64KAccesses) / 1e6;
  if (autoSeconds < kSlowAutoSeconds) return;
  char cost[32];
  // Shown in ms from 1000 us up, otherwise in whole us.
  if (accessUs_ >= 1000)
    std::snprintf(cost, sizeof cost, "%.1f ms", accessUs_ / 1000);
  else
    std::snprintf(cost, sizeof cost, "%.0f us", accessUs_);
  warning_ = ChipText() + " is slow: " + cost + " per line change or read, so an Auto of 64 KB " +
             "would take about " + DurationText(autoSeconds) +
             " (not counting the bus delay); a chip behind I2C or USB is too slow for "
             "production: use lines of the board's own GPIO controller";
}

// ---- the lines ------------------------------------------------------------------

void GpioLines::Set(Line& line, int level) {
  // A line that was never had does nothing, so a failed port's drives are silent.
  if (line.handle < 0) return;
  int result;
  if (line.emulated) {
    // Emulated drive: high is an input with the line's pull-up, letting the bus rise; low is a
    // push-pull output at 0.
    const GpioLineConfig config = level != 0 ? GpioLineConfig{GpioDrive::Input, line.pullUp, 1}
                                             : GpioLineConfig{GpioDrive::PushPull, line.pullUp, 0};
    result = calls_.Reconfigure(line.handle, config);
  } else {
    result = calls_.SetValue(line.handle, level != 0 ? 1 : 0);
  }
  if (result < 0)
    Fail(ChipText() + " line " + std::to_string(line.offset) + " (" + line.role +
         "): " + std::strerror(-result) + "; check the chip's connection and try again");
}

int GpioLines::Get(Line& line) {
  // A missing handle or a failed read gives 1, the level of an idle bus, and a failed read is
  // recorded through Fail.
  if (line.handle < 0) return 1;
  const int value = calls_.GetValue(line.handle);
  if (value < 0) {
    Fail(ChipText() + " line " + std::to_string(line.offset) + " (" + line.role +
         "): " + std::strerror(-value) + "; check the chip's connection and try again");
    return 1;
  }
  return value != 0 ? 1 : 0;
}

ReadBack GpioLines::CheckReadBack(bool sda) {
  Line& line = sda ? sda_ : scl_;
  if (line.handle < 0) return ReadBack::Unknown;
  if (line.emulated) return ReadBack::FollowsPin;
  const GpioLineConfig released{GpioDrive::OpenDrain, line.pullUp, 1};
  // Stays Unknown when the pin does not read 1 as an input, when either reconfiguration fails, or
  // when the second read is neither 0 nor 1.
  ReadBack verdict = ReadBack::Unknown;
  // The pin's own level, read as an input, with the pull-up it has.
  if (calls_.Reconfigure(line.handle, {GpioDrive::Input, line.pullUp, 1}) >= 0 &&
      calls_.GetValue(line.handle) == 1) {
    // An open-source output set to 0 drives nothing, so the pin stays high;
    // only its latch says 0. Where the chip has no open-source drive the
    // kernel makes the line an input instead (while still calling it an
    // output), which reads the pin: such a chip cannot be found this way.
    if (calls_.Reconfigure(line.handle, {GpioDrive::OpenSource, line.pullUp, 0}) >= 0) {
      const int value = calls_.GetValue(line.handle);
      if (value == 1) verdict = ReadBack::FollowsPin;
      if (value == 0) verdict = ReadBack::FollowsDrive;
    }
  }
  // Both restoring steps run whatever the verdict, so the line ends released even after a failed
  // check.
  calls_.Reconfigure(line.handle, {GpioDrive::Input, line.pullUp, 1});
  calls_.Reconfigure(line.handle, released);
  return verdict;
}

std::string GpioLines::LineText(const Line& line) const {
  return std::string(line.role) + " (" + ChipText() + " line " + std::to_string(line.offset) + ")";
}

// The first finding that applies decides the advice: no adapter, then crossed lines, then SDA's
// state before SCL's. Healthy lines are passed over.
std::string GpioLines::WiringAdvice(const WalkFinding& f, const std::string& guide) const {
  if (f.noAdapter)
    return "neither line follows its drive: check that " + LineText(sda_) + " and " +
           LineText(scl_) + " are the pins wired to the target (gpioinfo names the lines), and "
           "the ground wire; see " + guide;
  // Example: with sda=2 and scl=3 this reads "sda=3,scl=2", the offsets the other way round.
  const std::string swapped = "sda=" + std::to_string(scl_.offset) + ",scl=" +
                              std::to_string(sda_.offset);
  if (f.crossed)
    return "SDA and SCL are swapped: give the offsets the other way round (" + swapped +
           ") or swap the two wires";
  for (const Line* line : {&sda_, &scl_}) {
    const bool sda = line == &sda_;
    const LineState state = sda ? f.sda : f.scl;
    const std::string name = line->role;
    const std::string other = sda ? "SCL" : "SDA";
    switch (state) {
      case LineState::Healthy: continue;
      case LineState::NoPullup:
        // The note depends on whether the chip's own pull-up bias was granted when the line was
        // requested.
        return "fit a pull-up of 2.2 to 4.7 kOhm from " + name + " to the target's supply" +
               (line->pullUp ? " (the chip's own pull-up is too weak for the bus)"
                             : " (the chip gave none of its own)");
      case LineState::StuckLow:
        return "disconnect the target: if " + name + " rises, the target holds it (reset or "
               "power-cycle it); if not, look for a short to ground or a missing pull-up on " +
               LineText(*line);
      case LineState::NeverLow:
        return "pulling " + LineText(*line) + " changes nothing on the bus: its wire is on "
               "another pin, or the offset names another line than the one wired (gpioinfo "
               "lists them); see " + guide;
      case LineState::FollowsOther:
        return name + " follows " + other + "'s drive: the two wires are swapped at one end, or "
               "the offsets are (" + swapped + ")";
      case LineState::Inverted:
        return "something between " + LineText(*line) + " and the bus inverts it: wire the pin "
               "to the line directly, or through a level shifter made for I2C";
      case LineState::Other:
        return "measure " + name + " with a meter while stepping through " + guide;
    }
  }
  // Reached when neither line reports a problem.
  return "check the wiring against " + guide + ", with the target off and then on";
}

// ---- what a person is told --------------------------------------------------------

std::string GpioLines::ChipText() const {
  std::string text = chipPath_;
  // Example: "/dev/gpiochip0 (pinctrl-bcm2711)". A chip without a label shows its path alone.
  if (!chipInfo_.label.empty()) text += " (" + chipInfo_.label + ")";
  return text;
}

std::string GpioLines::Describe() const {
  std::string text = ChipText() + ", SDA line " + std::to_string(settings_.sda) + ", SCL line " +
                     std::to_string(settings_.scl);
  if (sda_.emulated || scl_.emulated) text += ", open-drain emulated";
  if (ReadsDrive()) text += " (the chip reads back its drive, not the pin)";
  // Only lines actually held count, so a line that was never requested is not reported as lacking
  // a pull-up.
  if ((sda_.handle >= 0 && !sda_.pullUp) || (scl_.handle >= 0 && !scl_.pullUp))
    text += ", no pull-up bias";
  return text;
}

void GpioLines::Fail(const std::string& text) {
  // The first failure is the one worth telling: later ones follow from it.
  if (problem_.empty()) problem_ = text;
}

// Rounds to whole seconds. Under 120 s it shows seconds; otherwise it rounds to the nearest minute
// ((whole + 30) / 60). Under 120 minutes it shows minutes, and above that hours and minutes.
// Example: 15300 s gives 255 min, shown as "4 h 15 min"; 149 s gives 179 / 60 = 2, shown as "2
// min".
std::string GpioLines::DurationText(double seconds) {
  const long long whole = std::llround(seconds);
  if (whole < 120) return std::to_string(whole) + " s";
  const long long minutes = (whole + 30) / 60;
  if (minutes < 120) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace tq
