// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/ftdi/FtdiAdapter.h"

#include <cctype>
#include <cstdio>

#include "bus/LineWalk.h"
#include "core/KeyValues.h"
#include "ports/ftdi/Mpsse.h"

namespace tq::ftdi {

namespace {

// The chip's latency timer only matters for answers no send-immediate
// hands over; the engine always sends one, so the shortest is taken.
constexpr int kLatencyMs = 1;
constexpr const char* kUdevRule = "/usr/share/doc/tarnquill/61-tarnquill-ftdi.rules";

// Accepts one to four hex digits, so "0403" and "6014" pass while "" and "10403" fail; the length
// cap keeps the value stoul later parses within a uint16_t.
bool IsHex(std::string_view text) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Lowercase and zero-padded to four digits, so 0x403 becomes "0403"; eight chars leave room for
// that and the terminator.
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

// Interface numbers count from 1, so 1 gives 'A' and 2 gives 'B', matching how ParseFtdiOptions
// stores the letter.
char InterfaceLetter(int interface) {
  return static_cast<char>('A' + interface - 1);
}

// "TQ000001 (FT232H)" or, without a readable serial, "FT232H on bus 1 device 7".
std::string Named(const FtdiDevice& d) {
  // The chip name comes from the product id alone; the bus and address stand in only when the
  // serial is empty.
  const char* chip = ChipName(ChipOfProduct(d.product));
  if (!d.serial.empty()) return d.serial + " (" + chip + ")";
  return std::string(chip) + " on bus " + std::to_string(d.bus) + " device " +
         std::to_string(d.address);
}

}  // namespace

// The options are reset before anything is read, so a failed parse never keeps earlier values and
// no text means the defaults. Each kind of item may appear once: a bare serial and serial= share
// one flag, so "ABC,serial=ABC" is refused as given twice.
bool ParseFtdiOptions(const std::optional<std::string>& text, FtdiPortOptions& options,
                      std::string& error) {
  options = FtdiPortOptions{};
  if (!text) return true;
  const std::string usage =
      "use ftdi, ftdi:SERIAL or ftdi:VID:PID, with interface=A|B and khz=1..400 after a comma";
  bool device = false, serial = false, interface = false, khz = false;
  for (const KeyValue& item : SplitKeyValues(*text)) {
    // Sets the error on a repeat and returns false; the caller returns at once, so the first
    // repeat is the one reported.
    auto twice = [&](bool& seen) {
      if (seen) error = "\"" + item.key + "\" given twice in \"ftdi:" + *text + "\"";
      seen = true;
      return error.empty();
    };
    // An item with no "=" is either a VID:PID or a serial.
    if (!item.value) {
      // A bare item names the adapter: VID:PID when it reads as one.
      const size_t colon = item.key.find(':');
      // Both halves must be one to four hex digits: "403:6014" gives vendor 0x0403 and product
      // 0x6014.
      if (colon != std::string::npos && IsHex(std::string_view(item.key).substr(0, colon)) &&
          IsHex(std::string_view(item.key).substr(colon + 1))) {
        if (!twice(device)) return false;
        options.vendor = static_cast<uint16_t>(std::stoul(item.key.substr(0, colon), nullptr, 16));
        options.product =
            static_cast<uint16_t>(std::stoul(item.key.substr(colon + 1), nullptr, 16));
        continue;
      }
      // A colon with a half that is not hex, such as "0403:xyz", is an error rather than a serial.
      if (colon != std::string::npos) {
        error = "bad VID:PID \"" + item.key + "\" in \"ftdi:" + *text + "\": " + usage;
        return false;
      }
      if (!twice(serial)) return false;
      options.serial = item.key;
      continue;
    }
    const std::string& value = *item.value;
    // An empty serial= value does not match here and falls through to the bad-option error.
    if (item.key == "serial" && !value.empty()) {
      if (!twice(serial)) return false;
      options.serial = value;
    } else if (item.key == "interface" && value.size() == 1 &&
               std::toupper(static_cast<unsigned char>(value[0])) >= 'A' &&
               std::toupper(static_cast<unsigned char>(value[0])) <= 'D') {
      if (!twice(interface)) return false;
      // Parsing takes A to D in either case ("b" gives 2); whether the chip has an MPSSE on that
      // interface is checked only in Open.
      options.interface = std::toupper(static_cast<unsigned char>(value[0])) - 'A' + 1;
    } else if (item.key == "khz" && ParseWholeNumber(value, 1, kMaxKhz)) {
      if (!twice(khz)) return false;
      // The condition has already checked the range 1..kMaxKhz, so this second parse always yields
      // a value.
      options.khz = static_cast<int>(*ParseWholeNumber(value, 1, kMaxKhz));
    } else {
      // Reached by an unknown key and by a known key whose value is empty, out of range or not a
      // letter A to D.
      error =
          "bad FTDI option \"" + item.key + "=" + value + "\" in \"ftdi:" + *text + "\": " + usage;
      return false;
    }
  }
  return true;
}

// ---- the lines ------------------------------------------------------------------------

void FtdiLines::SetScl(int level) {
  // The engine's first argument picks the line: true for SCL, false for SDA, here and in ReadLine
  // below.
  adapter_.Engine().DriveLine(true, level);
}
void FtdiLines::SetSda(int level) {
  adapter_.Engine().DriveLine(false, level);
}
int FtdiLines::GetScl() {
  return adapter_.Engine().ReadLine(true);
}
int FtdiLines::GetSda() {
  return adapter_.Engine().ReadLine(false);
}
std::string FtdiLines::Describe() const {
  return adapter_.Describe();
}
std::string FtdiLines::Problem() const {
  return adapter_.Problem();
}

// In the terms of the adapter's pins (see the guide's FTDI section).
std::string FtdiLines::WiringAdvice(const WalkFinding& finding, const std::string& guide) const {
  std::string advice;
  auto add = [&advice](const std::string& text) { advice += (advice.empty() ? "" : "; ") + text; };
  // A missing adapter and crossed lines each give a single piece of advice; the two lines are
  // judged one by one only when neither applies.
  if (finding.noAdapter) {
    add("nothing follows the pins: the cable is on another interface or not on the pins at all; "
        "SCL goes to AD5, SDA to AD1 and AD2 tied together, ground to ground");
  } else if (finding.crossed) {
    add("swap SDA and SCL: SCL goes to AD5, SDA to AD1 and AD2");
  } else {
    // Healthy adds nothing; NeverLow and FollowsOther both mean the wire is on the wrong pin, so
    // both name the right pins.
    auto line = [&](const char* name, LineState state, const char* pins) {
      switch (state) {
        case LineState::Healthy:
          break;
        case LineState::StuckLow:
          add(std::string(name) +
              " stays low: with the target off it must rise; look for a "
              "short or a missing pull-up");
          break;
        case LineState::NeverLow:
        case LineState::FollowsOther:
          add(std::string(name) + " goes to " + pins);
          break;
        case LineState::NoPullup:
          add(std::string("fit a 4.7 kOhm pull-up from ") + name + " to the target's 3.3 V");
          break;
        case LineState::Inverted:
        case LineState::Other:
          add(std::string(name) + " must reach " + pins + " with nothing between");
          break;
      }
    };
    line("SCL", finding.scl, "AD5 (GPIOL1), not AD0: AD0 carries the adapter's timer");
    line("SDA", finding.sda, "AD1 and AD2, tied together");
  }
  // The guide reference is always appended, so with both lines healthy it is the whole text.
  return advice + " (see " + guide + ")";
}

// ---- the adapter ----------------------------------------------------------------------

FtdiAdapter::FtdiAdapter(std::unique_ptr<FtdiTransport> usb, const FtdiPortOptions& options,
                         Clock& clock, std::string chooser)
    : owned_(std::move(usb)),
      usb_(*owned_),
      options_(options),
      chooser_(std::move(chooser)),
      master_(usb_, clock, options.khz, AnswerBufferSize(FtdiChip::Unknown)),
      lines_(*this) {
  // The engine starts with the answer buffer size for an unknown chip; Open sets the chip's own
  // size once the device is known.
  Start();
}

// This overload borrows the transport: owned_ stays empty, and the caller must keep the transport
// alive for as long as the adapter.
FtdiAdapter::FtdiAdapter(FtdiTransport& usb, const FtdiPortOptions& options, Clock& clock,
                         std::string chooser)
    : usb_(usb),
      options_(options),
      chooser_(std::move(chooser)),
      master_(usb_, clock, options.khz, AnswerBufferSize(FtdiChip::Unknown)),
      lines_(*this) {
  Start();
}

FtdiAdapter::~FtdiAdapter() {
  // Flush sends any queued commands before the pins are released, unless the engine reports the
  // device gone.
  if (!open_) return;
  if (!master_.Gone()) master_.Flush();
  CloseInterface();
}

void FtdiAdapter::CloseInterface() {
  // Every pin an input, both lines let go; not the reset, which would leave
  // the serial mode's RTS# driving SDA until the next start. Tried even
  // after a failure: a recovery that failed half way may have left the
  // interface in its serial mode.
  usb_.SetBitMode(kBitModeBitBang);
  usb_.Close();
}

std::string FtdiAdapter::Name() const {
  // With no product id recorded, as when no device has been chosen, the name carries no chip or
  // serial.
  if (device_.product == 0) return "ftdi";
  std::string name = std::string("FTDI ") + ChipName(chip_);
  if (!device_.serial.empty()) name += " " + device_.serial;
  return name;
}

std::string FtdiAdapter::ChooseHint() const {
  return "name one with " + chooser_ + " ftdi:SERIAL";
}

void FtdiAdapter::Start() {
  // An adapter missing at start-up or unplugged since is looked for again
  // at the start of each command.
  master_.SetReopen([this] {
    if (open_) CloseInterface();
    return Open();
  });
  Open();
}

bool FtdiAdapter::Open() {
  // Both are cleared first, so a successful reopen leaves Problem() to report only the engine's
  // state. Every failure below sets problem_, marks the engine unusable and returns false.
  open_ = false;
  problem_.clear();
  std::vector<FtdiDevice> found;
  FtdiResult result = usb_.List(options_.vendor, options_.product, found);
  if (!result) {
    problem_ = "ftdi: the USB devices cannot be listed (" + result.text + ")";
    master_.SetUnusable();
    return false;
  }
  std::vector<FtdiDevice> chosen;
  // With no serial asked for, every listed device counts as chosen.
  for (const FtdiDevice& d : found)
    if (options_.serial.empty() || d.serial == options_.serial) chosen.push_back(d);

  if (chosen.empty()) {
    if (!options_.serial.empty()) {
      problem_ = "ftdi: no adapter with serial " + options_.serial;
      // Listing every device found lets the user copy the serial they meant.
      if (!found.empty()) {
        problem_ += "; there is";
        for (size_t i = 0; i < found.size(); ++i) problem_ += (i ? ", " : " ") + Named(found[i]);
      } else {
        problem_ += "; plug it in, and check that lsusb lists it";
      }
    } else if (options_.product != 0) {
      problem_ = "ftdi: no USB device " + Hex4(options_.vendor) + ":" + Hex4(options_.product) +
                 "; plug the adapter in, and check that lsusb lists it";
    } else {
      problem_ =
          "ftdi: no FTDI adapter with an MPSSE (FT232H 0403:6014, FT2232H 0403:6010, FT4232H "
          "0403:6011) on USB; plug one in, and check that lsusb lists it";
    }
    master_.SetUnusable();
    return false;
  }
  // Several matches are refused instead of taking one, and the hint says how to name a single
  // adapter.
  if (chosen.size() > 1) {
    problem_ = "ftdi: " + std::to_string(chosen.size()) + " FTDI adapters found:";
    for (size_t i = 0; i < chosen.size(); ++i) problem_ += (i ? ", " : " ") + Named(chosen[i]);
    problem_ += "; " + ChooseHint();
    master_.SetUnusable();
    return false;
  }

  device_ = chosen.front();
  chip_ = ChipOfProduct(device_.product);
  const std::string name = Name();
  // For example interface=B on a chip with one MPSSE ends here, before the device is opened.
  if (options_.interface > MpsseInterfaces(chip_)) {
    problem_ = name + ": interface " + InterfaceLetter(options_.interface) + " has no MPSSE; the " +
               ChipName(chip_) +
               (MpsseInterfaces(chip_) == 1 ? " has it on interface A only"
                                            : " has it on interfaces A and B");
    master_.SetUnusable();
    return false;
  }

  result = usb_.Open(device_, options_.interface);
  if (!result) {
    switch (result.error) {
      case FtdiError::Access:
        problem_ = name + ": permission denied (" + result.text + "); copy " + kUdevRule +
                   " to /etc/udev/rules.d/, run udevadm control --reload, then plug the adapter in "
                   "again";
        break;
      case FtdiError::Busy:
        problem_ = name + ": interface " + InterfaceLetter(options_.interface) + " is in use (" +
                   result.text +
                   "): the kernel's serial driver (ftdi_sio) or another program holds it; close "
                   "whatever uses its /dev/ttyUSB port (a terminal, OpenOCD) and try again";
        break;
      default:
        problem_ =
            name + ": cannot be opened (" + result.text + "); unplug it and plug it in again";
        break;
    }
    master_.SetUnusable();
    return false;
  }
  // Marked open before configuration so that, if a later step fails, the destructor and the reopen
  // still close the interface.
  open_ = true;
  // Latency timer, bit-mode reset, purge of stale bytes, then MPSSE mode; each step runs only if
  // every earlier one succeeded.
  result = usb_.SetLatencyTimer(kLatencyMs);
  if (result) result = usb_.SetBitMode(kBitModeReset);
  if (result) result = usb_.Purge();
  if (result) result = usb_.SetBitMode(kBitModeMpsse);
  // Set even after a failure, and before Setup, so Setup works with the chip's own buffer size.
  master_.SetAnswerBuffer(AnswerBufferSize(chip_));
  if (result) result = master_.Setup(chip_ != FtdiChip::Ft4232h);
  if (!result) {
    // A time-out gets its own message; every other failure is reported with the transport's text.
    problem_ = result.error == FtdiError::TimedOut
                   ? name +
                         ": the adapter did not answer (USB time-out); unplug it and plug it in "
                         "again"
                   : name + ": the adapter does not work as an MPSSE (" + result.text +
                         "); unplug it and plug it in again";
    master_.SetUnusable();
    return false;
  }
  master_.SetName(name);
  return true;
}

std::string FtdiAdapter::Describe() const {
  std::string text = Name();
  // Before a device is known, only the bus rate can be stated.
  if (device_.product == 0) return text + " (" + std::to_string(options_.khz) + " kHz)";
  text += ", interface ";
  text += InterfaceLetter(options_.interface);
  text += ", " + std::to_string(options_.khz) + " kHz";
  return text;
}

std::string FtdiAdapter::Problem() const {
  if (!problem_.empty()) return problem_;
  // With no problem from opening, a device lost during use is reported through the engine.
  if (master_.Gone()) return Name() + ": " + master_.GoneText();
  return {};
}

std::string FtdiAdapter::Note() const {
  // Nothing is noted while the adapter has a problem, since Problem() already speaks for it.
  if (!problem_.empty()) return {};
  return Describe() + ": the bus clock comes from the port's khz= (" +
         std::to_string(options_.khz) +
         " kHz); IIC_SPEED is the parallel port's delay count and is not used here";
}

}  // namespace tq::ftdi
