// SPDX-License-Identifier: GPL-2.0-or-later
// The parallel port's back-ends for the contract test: the simulated port
// directly (the reference), and ppdev and direct I/O with a stand-in for the
// operating system in front of the simulated adapter.
#include <memory>
#include <string>

#include "bus/ParallelPortLines.h"
#include "sim/SimPort.h"
#include "tests/ports/KernelStandIns.h"
#include "tests/support/BackEndRig.h"

namespace tq::test {
namespace {

// IoSpace decodes addresses relative to this base, so the data register is at 0x278, status at
// 0x279 and control at 0x27A.
constexpr uint16_t kIoBase = 0x278;  // not the default, so the mapping shows

// One rig over a single SimPort: the adapter drives the pins either directly or through a real
// PpdevPort or DirectIoPort, whose system calls land in a fake kernel that writes the same pins.
class ParallelRig final : public BackEndRig {
 public:
  enum class Kind { Simulated, Ppdev, DirectIo };

  ParallelRig(std::unique_ptr<sim::SimPort> pins, Kind kind, Clock& clock)
      : pins_(std::move(pins)) {
    // For Kind::Simulated the SimPort itself is the PortIo and port_ stays empty, so Close then
    // has only the adapter to drop.
    PortIo* port = pins_.get();
    if (kind == Kind::Ppdev) {
      kernel_ = std::make_unique<PpdevKernel>(*pins_);
      port_ = std::make_unique<PpdevPort>(PpdevKernel::kDevice, *kernel_);
      port = port_.get();
    } else if (kind == Kind::DirectIo) {
      io_ = std::make_unique<IoSpace>(*pins_, kIoBase);
      port_ = std::make_unique<DirectIoPort>(kIoBase, *io_);
      port = port_.get();
    }
    adapter_ = std::make_unique<ParallelPortAdapter>(*port, clock);
  }

  Adapter& adapter() override { return *adapter_; }
  sim::SimWire& wire() override { return pins_->Wire(); }
  // The adapter goes before the port it refers to; after this, Misuse can judge what the back-end
  // left behind in the fake kernel.
  void Close() override {
    adapter_.reset();
    port_.reset();
  }
  // An empty string means nothing was wrong. The checks for leftover state apply only once
  // adapter_ is gone, since mid-run a claim or the I/O permission is rightly held. For example, 4
  // claims against 3 releases after Close reports an imbalance.
  std::string Misuse() const override {
    std::string text;
    if (kernel_) {
      if (kernel_->refused > 0) text += "ppdev refused a call without a claim or a second claim; ";
      if (kernel_->claims != kernel_->releases && !adapter_)
        text += "claims and releases do not balance; ";
      if (!adapter_ && kernel_->Open()) text += "the device was left open; ";
      if (kernel_->closedWhileClaimed > 0) text += "the device was closed while claimed; ";
    }
    if (io_) {
      if (io_->faults > 0) text += "an inb or outb without permission; ";
      if (!adapter_ && io_->AnyPermitted()) text += "the I/O permission was kept; ";
    }
    return text;
  }

 private:
  // Declared in dependency order, so destruction runs adapter, port, fake kernels and then pins,
  // each after everything that refers to it.
  std::unique_ptr<sim::SimPort> pins_;
  std::unique_ptr<PpdevKernel> kernel_;
  std::unique_ptr<IoSpace> io_;
  std::unique_ptr<PortIo> port_;
  std::unique_ptr<ParallelPortAdapter> adapter_;
};

// The lambda captures only the kind. Each call builds a fresh SimPort from the options and returns
// nullptr, with MakeSimPort's error, when the options cannot be used.
RigMaker Maker(std::string name, ParallelRig::Kind kind) {
  return {std::move(name), [kind](const std::string& options, Clock& clock, std::string& error)
                               -> std::unique_ptr<BackEndRig> {
            std::unique_ptr<sim::SimPort> pins = sim::MakeSimPort(options, clock, error);
            if (!pins) return nullptr;
            return std::make_unique<ParallelRig>(std::move(pins), kind, clock);
          }};
}

const RegisterRig kSimulated{Maker("Simulated", ParallelRig::Kind::Simulated)};
const RegisterRig kPpdev{Maker("Ppdev", ParallelRig::Kind::Ppdev)};
const RegisterRig kDirectIo{Maker("DirectIo", ParallelRig::Kind::DirectIo)};

}  // namespace
}  // namespace tq::test
