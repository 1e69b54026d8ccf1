// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/parport/DirectIoPort.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Port I/O exists only on x86, where sys/io.h supplies ioperm, inb and outb; other processors get
// the refusing branch of the class below.
#define TQ_HAVE_PORT_IO 1
#else
#define TQ_HAVE_PORT_IO 0
#endif

namespace tq {

namespace {

class RealDirectIoCalls final : public DirectIoCalls {
 public:
#if TQ_HAVE_PORT_IO
  bool Available() const override { return true; }
  int Ioperm(uint16_t from, uint16_t count, bool on) override {
    return ::ioperm(from, count, on ? 1 : 0) < 0 ? -errno : 0;
  }
  uint8_t Inb(uint16_t port) override { return ::inb(port); }
  void Outb(uint16_t port, uint8_t value) override { ::outb(value, port); }
#else
  // Without I/O ports, Ioperm fails with -ENOSYS, reads give 0xFF as an empty bus would, and
  // writes are dropped.
  bool Available() const override { return false; }
  int Ioperm(uint16_t, uint16_t, bool) override { return -ENOSYS; }
  uint8_t Inb(uint16_t) override { return 0xFF; }
  void Outb(uint16_t, uint8_t) override {}
#endif
};

std::string Hex(uint16_t value) {
  // The widest text, "0xFFFF", is six characters plus its terminator, so eight bytes always hold
  // it.
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

DirectIoCalls& SystemDirectIoCalls() {
  static RealDirectIoCalls calls;
  return calls;
}

DirectIoPort::DirectIoPort(uint16_t base, DirectIoCalls& calls) : base_(base), calls_(calls) {
  if (!calls_.Available()) {
    problem_ = Describe() + ": direct port I/O needs an x86 processor; use a ppdev device such as /dev/parport0";
    return;
  }
  // Asks for all three registers at once, so with base 0x378 that is 0x378, 0x379 and 0x37A.
  const int result = calls_.Ioperm(base_, 3, true);
  if (result == 0) {
    permitted_ = true;
    return;
  }
  const int error = -result;
  // EPERM and EACCES mean missing privilege, and EINVAL means a base the call cannot reach, so
  // each gets its own hint.
  const char* hint = (error == EPERM || error == EACCES)
                         ? "direct port I/O needs root or CAP_SYS_RAWIO; or use /dev/parport0 (ppdev)"
                         : (error == EINVAL ? "ioperm reaches only ports below 0x400"
                                            : "use /dev/parport0 (ppdev) instead");
  problem_ = Describe() + ": " + std::strerror(error) + "; " + hint;
}

DirectIoPort::~DirectIoPort() {
  // Only a granted permission is handed back; a refused one leaves nothing to undo.
  if (permitted_) calls_.Ioperm(base_, 3, false);
}

std::string DirectIoPort::Describe() const { return "direct I/O at " + Hex(base_); }

uint16_t DirectIoPort::Map(uint16_t port) const {
  // Registers outside kDataPort..kControlPort map to 0, which PortWrite and PortRead treat as no
  // address. The others keep their distance from kDataPort, so with base 0x278 the register one
  // past kDataPort lands on 0x279.
  if (port < kDataPort || port > kControlPort) return 0;
  return static_cast<uint16_t>(base_ + (port - kDataPort));
}

void DirectIoPort::PortWrite(uint16_t port, uint8_t value) {
  // Without permission an outb would fault and end the program.
  const uint16_t address = Map(port);
  if (!permitted_ || address == 0) return;
  calls_.Outb(address, value);
}

uint8_t DirectIoPort::PortRead(uint16_t port) {
  const uint16_t address = Map(port);
  if (!permitted_ || address == 0) return 0xFF;
  return calls_.Inb(address);
}

}  // namespace tq
