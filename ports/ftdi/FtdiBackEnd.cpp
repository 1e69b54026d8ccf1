// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/ftdi/FtdiBackEnd.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ports/ftdi/FtdiAdapter.h"
#include "ports/ftdi/LibFtdiTransport.h"

namespace tq {

namespace {

// Only a bad option text gives nullptr. An adapter that cannot be opened is still returned, and
// its Problem() says why.
std::unique_ptr<Adapter> OpenFtdi(const PortRequest& request, Clock& clock, std::string& error) {
  ftdi::FtdiPortOptions options;
  if (!ftdi::ParseFtdiOptions(request.options, options, error)) return nullptr;
  return std::make_unique<ftdi::FtdiAdapter>(std::make_unique<ftdi::LibFtdiTransport>(), options,
                                             clock, request.chooser);
}

// The serial numbers of the adapters plugged in, as the kernel shows them
// to anyone (sysfs), for the completion of serial=.
std::string PluggedSerials() {
  namespace fs = std::filesystem;
  std::string serials;
  std::error_code ec;
  // With the error_code overload, a missing sysfs directory yields no entries and no exception.
  for (const fs::directory_entry& device : fs::directory_iterator("/sys/bus/usb/devices", ec)) {
    // Reads an attribute's first line; a missing or unreadable file gives an empty string.
    auto read = [&device](const char* name) {
      std::ifstream in(device.path() / name);
      std::string value;
      std::getline(in, value);
      return value;
    };
    if (read("idVendor") != "0403") continue;
    const std::string product = read("idProduct");
    // The same FTDI products Open names: 6010, 6011 and 6014.
    if (product != "6010" && product != "6011" && product != "6014") continue;
    const std::string serial = read("serial");
    // The result is space-separated, so a serial with a space in it is left out.
    if (!serial.empty() && serial.find(' ') == std::string::npos)
      serials += (serials.empty() ? "" : " ") + serial;
  }
  return serials;
}

std::vector<PortOption> FtdiOptions() {
  // The completion offered for each option of the port.
  return {{"interface", "A B"}, {"khz", "100 400"}, {"serial", PluggedSerials()}};
}

}  // namespace

const PortBackEnd kFtdiBackEnd = {
    "ftdi",
    "ftdi[:DEVICE,...]",
    [] {
      return std::string(
          "an FTDI USB adapter in MPSSE mode (FT232H, FT2232H,\n"
          "FT4232H); DEVICE is its serial number or VID:PID,\n"
          "none for the only one there; interface=A or B\n"
          "picks the MPSSE of a dual or quad chip, khz=100 the\n"
          "bus clock (up to 400); wiring in docs/hardware.md\n");
    },
    nullptr,
    FtdiOptions,
    {},
    "",
    OpenFtdi,
};

}  // namespace tq
