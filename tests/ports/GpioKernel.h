// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the kernel's GPIO character devices behind the GpiodCalls
// seam, holding line requests by the kernel's rules: a chip is opened
// before its lines are asked about, a line is requested before it is set
// or read, one consumer per line (a second request is EBUSY, as is a line a
// driver holds), the drive and bias flags of a request, and a line nobody
// drives floating up to its pull-up. Two lines of the first chip can be
// wired to a bus (the simulated wire), which is wired-AND: either side
// pulling low wins.
//
// What real chips and kernels differ in is a setting of the chip: whether
// it drives open-drain and open-source itself (where it does not, the
// kernel emulates the drive, as gpiolib does: a line that lets go becomes
// an input), whether the kernel takes the bias flags, whether it can change
// a requested line's configuration, whether a read of an output gives the
// pin or the output latch, and what a call costs on the virtual clock.
// What the back-end does wrong is counted as misuse.
#pragma once

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "ports/gpio/GpiodCalls.h"

namespace tq::test {

// The other side of the wired lines.
class GpioBusSide {
 public:
  struct Levels {
    bool scl;
    bool sda;
  };
  virtual ~GpioBusSide() = default;
  // The chip's drives: true pulls the line low.
  virtual void Drive(bool pullScl, bool pullSda) = 0;
  // One read of the lines; the chip reads one line per call.
  virtual Levels Sample() = 0;
};

struct FakeGpioChip {
  std::string path = "/dev/gpiochip0";
  std::string name = "gpiochip0";
  std::string label = "pinctrl-bcm2711";
  unsigned lines = 58;
  int openError = 0;       // e.g. EACCES: the device cannot be opened
  bool openDrain = true;   // drives open-drain itself; else the kernel emulates it
  bool openSource = true;  // drives open-source itself; else the kernel emulates it
  // Refuses the open-drain and open-source flags outright. No kernel with
  // the character device is known to, since it emulates what a chip lacks;
  // the port then emulates open-drain itself.
  bool refusesDrives = false;
  bool bias = true;        // takes the pull-up flag (a kernel before 5.5 does not)
  bool reconfigure = true; // can change a requested line's configuration
  bool readsLatch = false; // a read of an output line gives what it drives
  // Lines a driver or another program holds: offset and consumer.
  std::map<unsigned, std::string> taken;
};

class GpioKernel final : public GpiodCalls {
 public:
  explicit GpioKernel(std::vector<FakeGpioChip> chips = {FakeGpioChip{}}) : chips_(std::move(chips)) {}

  // Lines `sda` and `scl` of the first chip go to the bus.
  void Wire(GpioBusSide& bus, unsigned sda, unsigned scl) {
    bus_ = &bus;
    wiredSda_ = sda;
    wiredScl_ = scl;
  }
  // Every call but ChipPaths costs this long on `clock`.
  void SetCost(VirtualClock& clock, int64_t us) {
    clock_ = &clock;
    costUs_ = us;
  }
  // The next GetValue/SetValue calls fail with this error (0: none).
  int failValues = 0;

  // ---- what the test looks at ----
  int calls = 0;          // SetValue, GetValue and Reconfigure on requested lines
  std::vector<std::string> misuse;
  bool AnyOpen() const {
    for (const Chip& c : open_)
      if (c.chip >= 0) return true;
    return false;
  }
  bool AnyRequested() const {
    for (const Line& l : lines_)
      if (l.chip >= 0) return true;
    return false;
  }
  // The configuration a requested line of the first chip has, if requested.
  const GpioLineConfig* ConfigOf(unsigned offset) const {
    for (const Line& l : lines_)
      if (l.chip >= 0 && open_[static_cast<size_t>(l.chip)].chip == 0 && l.offset == offset)
        return &l.config;
    return nullptr;
  }

  // ---- the seam ----
  std::vector<std::string> ChipPaths() override {
    std::vector<std::string> paths;
    for (const FakeGpioChip& c : chips_) paths.push_back(c.path);
    return paths;
  }

  int OpenChip(const std::string& path) override {
    Cost();
    for (size_t n = 0; n < chips_.size(); ++n) {
      if (chips_[n].path != path) continue;
      if (chips_[n].openError) return -chips_[n].openError;
      open_.push_back({static_cast<int>(n)});
      return static_cast<int>(open_.size() - 1);
    }
    return -ENOENT;
  }

  int ChipInfo(int handle, GpioChipInfo& info) override {
    Cost();
    const FakeGpioChip* chip = ChipOf(handle, "ChipInfo");
    if (!chip) return -EBADF;
    info = {chip->name, chip->label, chip->lines};
    return 0;
  }

  int LineInfo(int handle, unsigned offset, GpioLineInfo& info) override {
    Cost();
    const FakeGpioChip* chip = ChipOf(handle, "LineInfo");
    if (!chip) return -EBADF;
    if (offset >= chip->lines) return -EINVAL;
    info = {"GPIO" + std::to_string(offset), false, ""};
    if (auto t = chip->taken.find(offset); t != chip->taken.end()) {
      info.used = true;
      info.consumer = t->second;
    }
    for (const Line& l : lines_) {
      if (l.chip >= 0 && open_[static_cast<size_t>(l.chip)].chip == open_[static_cast<size_t>(handle)].chip &&
          l.offset == offset) {
        info.used = true;
        info.consumer = l.consumer;
      }
    }
    return 0;
  }

  int RequestLine(int handle, unsigned offset, const GpioLineConfig& config,
                  const std::string& consumer) override {
    Cost();
    const FakeGpioChip* chip = ChipOf(handle, "RequestLine");
    if (!chip) return -EBADF;
    if (offset >= chip->lines) return -EINVAL;
    if (chip->taken.count(offset)) return -EBUSY;
    for (const Line& l : lines_)
      if (l.chip >= 0 && open_[static_cast<size_t>(l.chip)].chip == open_[static_cast<size_t>(handle)].chip &&
          l.offset == offset)
        return -EBUSY;
    if (const int refused = Refuses(*chip, config)) return -refused;
    lines_.push_back({handle, offset, config, consumer});
    Settle();
    return static_cast<int>(lines_.size() - 1);
  }

  int Reconfigure(int handle, const GpioLineConfig& config) override {
    Line* line = LineOf(handle, "Reconfigure");
    if (!line) return -EBADF;
    ++calls;
    Cost();
    const FakeGpioChip& chip = chips_[static_cast<size_t>(open_[static_cast<size_t>(line->chip)].chip)];
    if (!chip.reconfigure) return -EINVAL;
    if (const int refused = Refuses(chip, config)) return -refused;
    line->config = config;
    Settle();
    return 0;
  }

  int SetValue(int handle, int value) override {
    Line* line = LineOf(handle, "SetValue");
    if (!line) return -EBADF;
    ++calls;
    Cost();
    if (failValues) return -failValues;
    if (line->config.drive == GpioDrive::Input) {
      misuse.push_back("SetValue on an input line");
      return -EPERM;
    }
    line->config.value = value;
    Settle();
    return 0;
  }

  int GetValue(int handle) override {
    Line* line = LineOf(handle, "GetValue");
    if (!line) return -EBADF;
    ++calls;
    Cost();
    if (failValues) return -failValues;
    const FakeGpioChip& chip = chips_[static_cast<size_t>(open_[static_cast<size_t>(line->chip)].chip)];
    // A chip's latch is read only where the chip drives the line: an
    // emulated drive that lets go has made the line an input.
    if (chip.readsLatch && ChipDrives(chip, line->config)) return line->config.value;
    return PinLevel(*line) ? 1 : 0;
  }

  void ReleaseLine(int handle) override {
    Line* line = LineOf(handle, "ReleaseLine");
    if (!line) return;
    // The kernel leaves a freed line as it was: one still pulling low would
    // hold the bus for whoever comes next.
    if (Pulls(*line)) misuse.push_back("line " + std::to_string(line->offset) + " freed while pulling low");
    line->chip = -1;
    Settle();
  }

  void CloseChip(int handle) override {
    if (!ChipOf(handle, "CloseChip")) return;
    for (const Line& l : lines_)
      if (l.chip == handle) misuse.push_back("chip closed with line " + std::to_string(l.offset) + " requested");
    open_[static_cast<size_t>(handle)].chip = -1;
  }

 private:
  struct Chip {
    int chip;  // index into chips_, -1 once closed
  };
  struct Line {
    int chip;  // handle of the open chip, -1 once released
    unsigned offset;
    GpioLineConfig config;
    std::string consumer;
  };

  void Cost() {
    if (clock_) clock_->AdvanceUs(costUs_);
  }

  const FakeGpioChip* ChipOf(int handle, const char* call) {
    if (handle < 0 || static_cast<size_t>(handle) >= open_.size() || open_[static_cast<size_t>(handle)].chip < 0) {
      misuse.push_back(std::string(call) + " on a chip that is not open");
      return nullptr;
    }
    return &chips_[static_cast<size_t>(open_[static_cast<size_t>(handle)].chip)];
  }

  Line* LineOf(int handle, const char* call) {
    if (handle < 0 || static_cast<size_t>(handle) >= lines_.size() || lines_[static_cast<size_t>(handle)].chip < 0) {
      misuse.push_back(std::string(call) + " on a line that is not requested");
      return nullptr;
    }
    return &lines_[static_cast<size_t>(handle)];
  }

  // The error a chip answers a configuration it cannot take with. A drive
  // the chip lacks is never refused: the kernel emulates it.
  static int Refuses(const FakeGpioChip& chip, const GpioLineConfig& config) {
    if (chip.refusesDrives &&
        (config.drive == GpioDrive::OpenDrain || config.drive == GpioDrive::OpenSource))
      return EINVAL;
    if (config.pullUp && !chip.bias) return EINVAL;
    return 0;
  }

  // Whether the line is an output of the chip. Where the chip lacks the
  // drive asked for, the kernel makes the line an input whenever that
  // drive would let go: open-drain set to 1, open-source set to 0.
  static bool ChipDrives(const FakeGpioChip& chip, const GpioLineConfig& config) {
    switch (config.drive) {
      case GpioDrive::Input: return false;
      case GpioDrive::OpenDrain: return chip.openDrain || config.value == 0;
      case GpioDrive::OpenSource: return chip.openSource || config.value != 0;
      case GpioDrive::PushPull: return true;
    }
    return true;
  }

  bool Pulls(const Line& l) const {
    if (l.chip < 0) return false;
    if (l.config.drive == GpioDrive::OpenDrain || l.config.drive == GpioDrive::PushPull)
      return l.config.value == 0;
    return false;
  }

  bool Wired(const Line& l, unsigned offset) const {
    return bus_ && l.chip >= 0 && open_[static_cast<size_t>(l.chip)].chip == 0 && l.offset == offset;
  }

  // The chip's drives onto the wired lines, after every change of a line.
  void Settle() {
    if (!bus_) return;
    bool pullScl = false;
    bool pullSda = false;
    for (const Line& l : lines_) {
      const bool sda = Wired(l, wiredSda_);
      const bool scl = Wired(l, wiredScl_);
      if (!sda && !scl) continue;
      // Nothing on an I2C bus may be driven high: the target may hold it low.
      if ((l.config.drive == GpioDrive::PushPull || l.config.drive == GpioDrive::OpenSource) &&
          l.config.value != 0)
        misuse.push_back("line " + std::to_string(l.offset) + " driven high");
      (sda ? pullSda : pullScl) = Pulls(l);
    }
    bus_->Drive(pullScl, pullSda);
  }

  bool PinLevel(const Line& l) {
    if (Wired(l, wiredSda_)) return bus_->Sample().sda;
    if (Wired(l, wiredScl_)) return bus_->Sample().scl;
    return !Pulls(l);  // a line on its own: its pull-up, unless it pulls low
  }

  std::vector<FakeGpioChip> chips_;
  std::vector<Chip> open_;
  std::vector<Line> lines_;
  GpioBusSide* bus_ = nullptr;
  unsigned wiredSda_ = 0;
  unsigned wiredScl_ = 0;
  VirtualClock* clock_ = nullptr;
  int64_t costUs_ = 0;
};

}  // namespace tq::test
