// The GPIO back-end for the contract test: the real GpioLines over a
// stand-in kernel whose two lines are the simulated wire. Once with a chip
// that has open-drain outputs, once with one that has not, so that the
// emulation (released is an input) runs the whole tool too.
#include <memory>
#include <string>

#include "ports/gpio/GpioLines.h"
#include "sim/SimWire.h"
#include "tests/ports/GpioKernel.h"
#include "tests/support/BackEndRig.h"

namespace tq::test {
namespace {

// Lines 17 and 27, not the defaults, so that the offsets show.
constexpr unsigned kSda = 17;
constexpr unsigned kScl = 27;

// The simulated wire as the chip's pins see it.
class WireSide final : public GpioBusSide {
 public:
  explicit WireSide(sim::SimWire& wire) : wire_(wire) {}
  void Drive(bool pullScl, bool pullSda) override { wire_.Drive(pullScl, pullSda); }
  Levels Sample() override {
    const sim::SimWire::Levels levels = wire_.Sample();
    // With fault=no-adapter nothing is on the other end of the pins.
    if (wire_.Options().noAdapter) return {false, false};
    return {levels.scl, levels.sda};
  }

 private:
  sim::SimWire& wire_;
};

class GpioRig final : public BackEndRig {
 public:
  GpioRig(std::unique_ptr<sim::SimWire> wire, bool openDrain, Clock& clock)
      : wire_(std::move(wire)), side_(*wire_), kernel_({Chip(openDrain)}) {
    kernel_.Wire(side_, kSda, kScl);
    GpioPortSettings settings;
    settings.chip = "gpiochip0";
    settings.sda = kSda;
    settings.scl = kScl;
    adapter_ = std::make_unique<GpioAdapter>(kernel_, settings, clock);
  }

  Adapter& adapter() override { return *adapter_; }
  sim::SimWire& wire() override { return *wire_; }
  void Close() override { adapter_.reset(); }
  std::string Misuse() const override {
    std::string text;
    for (const std::string& m : kernel_.misuse) text += m + "; ";
    if (!adapter_ && kernel_.AnyRequested()) text += "a line was left requested; ";
    if (!adapter_ && kernel_.AnyOpen()) text += "the chip was left open; ";
    if (adapter_ && !adapter_->Problem().empty()) text += "the port did not open: " + adapter_->Problem();
    return text;
  }

 private:
  static FakeGpioChip Chip(bool openDrain) {
    FakeGpioChip chip;
    chip.openDrain = openDrain;
    return chip;
  }

  std::unique_ptr<sim::SimWire> wire_;
  WireSide side_;
  GpioKernel kernel_;
  std::unique_ptr<GpioAdapter> adapter_;
};

RigMaker Maker(std::string name, bool openDrain) {
  return {std::move(name), [openDrain](const std::string& options, Clock& clock,
                                       std::string& error) -> std::unique_ptr<BackEndRig> {
            sim::SimOptions parsed;
            if (!sim::ParseSimOptions(options, parsed, error)) return nullptr;
            auto wire = std::make_unique<sim::SimWire>(parsed, clock);
            for (const std::string* problem :
                 {&wire->Target().FlashFileError(), &wire->VcdFileError()}) {
              if (problem->empty()) continue;
              error = *problem;
              return nullptr;
            }
            return std::make_unique<GpioRig>(std::move(wire), openDrain, clock);
          }};
}

const RegisterRig kGpio{Maker("Gpio", true)};
const RegisterRig kGpioEmulated{Maker("GpioEmulated", false)};

}  // namespace
}  // namespace tq::test
