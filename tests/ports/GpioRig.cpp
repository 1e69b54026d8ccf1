// SPDX-License-Identifier: GPL-2.0-or-later
// The GPIO back-end for the contract test: the real GpioLines over a
// stand-in kernel whose two lines are the simulated wire. Once with a chip
// that has open-drain outputs, once with one that has not, and once with
// one that reads back what it drives instead of the pin, so that the
// emulation (released is an input) runs the whole tool too.
#include <memory>
#include <string>

#include "tests/ports/GpioWire.h"
#include "tests/support/BackEndRig.h"

namespace tq::test {
namespace {

class GpioRig final : public BackEndRig {
 public:
  explicit GpioRig(std::unique_ptr<GpioOnWire> gpio) : gpio_(std::move(gpio)) {}

  Adapter& adapter() override { return *gpio_->adapter; }
  sim::SimWire& wire() override { return gpio_->wire; }
  void Close() override { gpio_->adapter.reset(); }
  std::string Misuse() const override {
    std::string text;
    for (const std::string& m : gpio_->kernel.misuse) text += m + "; ";
    if (!gpio_->adapter && gpio_->kernel.AnyRequested()) text += "a line was left requested; ";
    if (!gpio_->adapter && gpio_->kernel.AnyOpen()) text += "the chip was left open; ";
    return text;
  }

 private:
  std::unique_ptr<GpioOnWire> gpio_;
};

RigMaker Maker(std::string name, FakeGpioChip chip) {
  return {std::move(name), [chip](const std::string& options, Clock& clock,
                                  std::string& error) -> std::unique_ptr<BackEndRig> {
            std::unique_ptr<GpioOnWire> gpio = GpioOnWire::Make(options, chip, clock, error);
            if (!gpio) return nullptr;
            return std::make_unique<GpioRig>(std::move(gpio));
          }};
}

FakeGpioChip WithoutOpenDrain() {
  FakeGpioChip chip;
  chip.openDrain = false;
  return chip;
}

FakeGpioChip ReadingItsDrive() {
  FakeGpioChip chip;
  chip.readsLatch = true;
  return chip;
}

const RegisterRig kGpio{Maker("Gpio", FakeGpioChip{})};
const RegisterRig kGpioEmulated{Maker("GpioEmulated", WithoutOpenDrain())};
const RegisterRig kGpioReadingItsDrive{Maker("GpioReadingItsDrive", ReadingItsDrive())};

}  // namespace
}  // namespace tq::test
