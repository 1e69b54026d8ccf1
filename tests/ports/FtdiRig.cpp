// SPDX-License-Identifier: GPL-2.0-or-later
// The FTDI back-end for the contract test: the real adapter and MPSSE
// engine over the fake FTDI device, whose pins drive the simulated wire.
// The device charges no time (FakeFtdiCosts::Free), as the other rigs
// charge none, so the log's "Used time" compares; what the FTDI path costs
// is bench/ftdi_bench.cpp's business.
#include <memory>
#include <string>

#include "tests/ports/FtdiStand.h"
#include "tests/support/BackEndRig.h"

namespace tq::test {
namespace {

class FtdiRig final : public BackEndRig {
 public:
  explicit FtdiRig(std::unique_ptr<FtdiStand> stand) : stand_(std::move(stand)) {}

  Adapter& adapter() override { return *stand_->adapter; }
  sim::SimWire& wire() override { return stand_->wire; }
  void Close() override { stand_->adapter.reset(); }
  std::string Misuse() const override {
    std::string text = stand_->device.Misuse();
    if (!stand_->adapter && stand_->device.IsOpen()) text += "the device was left open; ";
    if (stand_->adapter && !stand_->adapter->Problem().empty())
      text += "the adapter did not open: " + stand_->adapter->Problem() + "; ";
    return text;
  }

 private:
  std::unique_ptr<FtdiStand> stand_;
};

RigMaker Maker(std::string name, ftdi::FtdiChip chip, std::string portOptions) {
  return {std::move(name),
          [chip, portOptions](const std::string& options, Clock& clock,
                              std::string& error) -> std::unique_ptr<BackEndRig> {
            // The fake device keeps its time on the test's virtual clock.
            auto* virtualClock = dynamic_cast<VirtualClock*>(&clock);
            if (!virtualClock) {
              error = "the fake FTDI device needs a virtual clock";
              return nullptr;
            }
            std::unique_ptr<FtdiStand> stand =
                FtdiStand::Make(options, *virtualClock, error, chip, portOptions);
            if (!stand) return nullptr;
            return std::make_unique<FtdiRig>(std::move(stand));
          }};
}

const RegisterRig kFtdi{Maker("Ftdi", ftdi::FtdiChip::Ft232h, "")};

}  // namespace
}  // namespace tq::test
