#include "ports/ftdi/FtdiBackEnd.h"

#include "ports/ftdi/FtdiAdapter.h"
#include "ports/ftdi/LibFtdiTransport.h"

namespace tq {

namespace {

std::unique_ptr<Adapter> OpenFtdi(const PortRequest& request, Clock& clock, std::string& error) {
  ftdi::FtdiPortOptions options;
  if (!ftdi::ParseFtdiOptions(request.options, options, error)) return nullptr;
  return std::make_unique<ftdi::FtdiAdapter>(std::make_unique<ftdi::LibFtdiTransport>(), options,
                                             clock, request.chooser);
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
    {
        {"interface", "A B"},
        {"khz", "100 400"},
    },
    OpenFtdi,
};

}  // namespace tq
