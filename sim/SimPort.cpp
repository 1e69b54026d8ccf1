// SPDX-License-Identifier: GPL-2.0-or-later
#include "sim/SimPort.h"

#include <cstdio>

namespace tq::sim {

namespace {
SimOptions WithPinMapInRange(SimOptions options) {
  if (options.pinMap < 0 || options.pinMap > 3) options.pinMap = 0;
  return options;
}
}  // namespace

// The registers start as data 0x00, control 0x0B: both lines released under
// every pin map, which is how the wire starts.
SimPort::SimPort(const SimOptions& options, Clock& clock) : wire_(WithPinMapInRange(options), clock) {}

// Which register bit drives each line depends on how the adapter is wired;
// the four wirings are those of the bus master's pin maps.
bool SimPort::MasterReleasesScl() const {
  switch (Options().pinMap) {
    case 1: return (data_ & 0x08) == 0;
    case 3: return (data_ & 0x01) == 0;
    default: return (control_ & 0x08) != 0;
  }
}

bool SimPort::MasterReleasesSda() const {
  return Options().pinMap == 3 ? (data_ & 0x02) == 0 : (data_ & 0x80) == 0;
}

// Status bits that carry no line read 0. Maps 2 and 3 read through
// inverting buffers.
uint8_t SimPort::StatusFromLines(SimWire::Levels lines) const {
  const bool scl = lines.scl, sda = lines.sda;
  switch (Options().pinMap) {
    case 2: return static_cast<uint8_t>((sda ? 0x00 : 0x80) | (scl ? 0x08 : 0x00));
    case 3: return static_cast<uint8_t>((sda ? 0x00 : 0x40) | (scl ? 0x00 : 0x08));
    default: return static_cast<uint8_t>((sda ? 0x80 : 0x00) | (scl ? 0x08 : 0x00));
  }
}

void SimPort::PortWrite(uint16_t port, uint8_t value) {
  if (port == kDataPort) {
    data_ = value;
  } else if (port == kControlPort) {
    control_ = value;
  } else {
    return;  // the status register is read-only
  }
  wire_.Drive(!MasterReleasesScl(), !MasterReleasesSda());
}

// Without an adapter nothing answers at the port's addresses: the status
// register reads 0 whatever the lines do.
uint8_t SimPort::PortRead(uint16_t port) {
  if (port == kStatusPort) {
    const SimWire::Levels lines = wire_.Sample();
    return Options().noAdapter ? 0 : StatusFromLines(lines);
  }
  if (port == kDataPort) return data_;
  if (port == kControlPort) return control_;
  return 0xFF;
}

void SimPort::OpenPortRange(uint16_t, uint16_t) { wire_.OpenBracket(); }

void SimPort::ClosePortRange(uint16_t, uint16_t) { wire_.CloseBracket(); }

std::string SimPort::Describe() const {
  char text[96];
  std::snprintf(text, sizeof text, "virtual adapter, chip ID 0x%04X, %d pages (%d KB)",
                Target().ChipId(), Target().Pages(), Target().Pages() / 2);
  const SimOptions& o = Options();
  std::string out = text;
  if (o.pinMap != 0) out += ", pin map " + std::to_string(o.pinMap);
  if (!o.flashFile.empty()) out += ", flash file " + o.flashFile;
  if (!o.vcdFile.empty()) out += ", VCD file " + o.vcdFile;
  std::string faults;
  auto add = [&faults](bool on, const char* name) {
    if (!on) return;
    faults += faults.empty() ? "" : " ";
    faults += name;
  };
  add(o.absent, "absent");
  add(o.noAdapter, "no-adapter");
  add(o.unknownId, "unknown-id");
  add(o.noBusy, "no-busy");
  add(o.stuckBusy, "stuck-busy");
  add(o.eraseReply, "erase-reply");
  add(!o.programFail.empty(), "program-fail");
  add(!o.programReply.empty(), "program-reply");
  add(!o.corruptRead.empty(), "corrupt-read");
  add(o.noAck, "no-ack");
  add(o.sdaLow, "sda-low");
  add(o.sclLow, "scl-low");
  add(o.stretchReads > 0, "stretch");
  add(o.crossed, "crossed");
  add(o.sdaNoDrive, "sda-no-drive");
  add(o.sclNoDrive, "scl-no-drive");
  add(o.sdaNoPullup, "sda-no-pullup");
  add(o.sclNoPullup, "scl-no-pullup");
  add(o.randomFlip > 0 || o.randomIgnore > 0 || o.randomLose > 0, "random");
  if (!faults.empty()) out += ", faults: " + faults;
  return out;
}

std::unique_ptr<SimPort> MakeSimPort(const std::string& text, Clock& clock, std::string& error) {
  SimOptions options;
  if (!ParseSimOptions(text, options, error)) return nullptr;
  auto port = std::make_unique<SimPort>(options, clock);
  for (const std::string* problem : {&port->Target().FlashFileError(), &port->Wire().VcdFileError()}) {
    if (problem->empty()) continue;
    error = *problem;
    return nullptr;
  }
  return port;
}

}  // namespace tq::sim
