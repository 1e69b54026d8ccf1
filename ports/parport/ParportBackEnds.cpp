// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/parport/ParportBackEnds.h"

#include "bus/ParallelPortLines.h"
#include "core/KeyValues.h"
#include "ports/parport/DirectIoPort.h"
#include "ports/parport/PpdevPort.h"

namespace tq {

namespace {

// With no option the device is kDefaultPortDevice. A device that cannot be opened or claimed still
// yields an adapter, and its port reports why through Problem().
std::unique_ptr<Adapter> OpenPpdev(const PortRequest& request, Clock& clock, std::string&) {
  return std::make_unique<ParallelPortAdapter>(
      std::make_unique<PpdevPort>(request.options.value_or(kDefaultPortDevice), SystemPpdevCalls(),
                                  request.chooser),
      clock);
}

std::unique_ptr<Adapter> OpenDirectIo(const PortRequest& request, Clock& clock,
                                      std::string& error) {
  const std::optional<std::string>& base = request.options;
  uint16_t address = kDefaultIoBase;
  if (base) {
    // The three registers must fit below 0x10000.
    const auto value = ParseWholeNumber(*base, 1, 0xFFFD);
    if (!value) {
      error = "bad I/O base address in \"io:" + *base + "\": use io or io:0x278";
      return nullptr;
    }
    address = static_cast<uint16_t>(*value);
  }
  // As with ppdev, a refused ioperm does not fail the open; DirectIoPort keeps the reason for
  // Problem().
  return std::make_unique<ParallelPortAdapter>(std::make_unique<DirectIoPort>(address), clock);
}

}  // namespace

const PortBackEnd kPpdevBackEnd = {
    "",
    "/dev/parportN",
    [] {
      return std::string(
          "the kernel's parallel-port device (ppdev); the user\n"
          "needs to be in the group that owns it, usually lp\n");
    },
    nullptr,
    nullptr,
    {},
    "/dev/parport[0-9]*",
    OpenPpdev,
};

// Unlike the ppdev entry, this one has an example option and no device pattern to search for.
const PortBackEnd kDirectIoBackEnd = {
    "io",
    "io[:BASE]",
    [] {
      return std::string(
          "direct I/O on x86, needs CAP_SYS_RAWIO; BASE defaults\n"
          "to 0x378 (0x278 for an add-in card, decimal or 0x...)\n");
    },
    nullptr,
    nullptr,
    {"io:0x378"},
    "",
    OpenDirectIo,
};

}  // namespace tq
