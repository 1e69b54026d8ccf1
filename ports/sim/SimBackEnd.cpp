// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/sim/SimBackEnd.h"

#include "bus/ParallelPortLines.h"
#include "sim/SimPort.h"

namespace tq {

namespace {

// The simulator's decoded wire, as the programs see it (--trace).
class SimTraceView final : public WireTrace {
 public:
  explicit SimTraceView(sim::SimTrace& trace) : trace_(trace) {}
  void SetSink(Sink sink) override { trace_.SetSink(std::move(sink)); }
  void SetRecording(bool on) override { trace_.SetRecording(on); }
  // Copies the recorded lines and then clears them, so each call returns only what was recorded
  // since the previous call.
  std::vector<std::string> TakeLines() override {
    std::vector<std::string> lines = trace_.Lines();
    trace_.Clear();
    return lines;
  }

 private:
  // Borrowed from the SimPort this view was made from, so the view must not outlive that port.
  sim::SimTrace& trace_;
};

std::unique_ptr<Adapter> OpenSim(const PortRequest& request, Clock& clock, std::string& error) {
  const std::optional<std::string>& options = request.options;
  // With no options, an empty option list is passed.
  std::unique_ptr<sim::SimPort> port = sim::MakeSimPort(options.value_or(""), clock, error);
  if (!port) {
    // MakeSimPort may fail without setting a reason; the raw options then go into a generic
    // message.
    if (error.empty()) error = "bad simulation options \"" + options.value_or("") + "\"";
    return nullptr;
  }
  auto trace = std::make_unique<SimTraceView>(port->Trace());
  return std::make_unique<ParallelPortAdapter>(std::move(port), clock, std::move(trace));
}

}  // namespace

const PortBackEnd kSimBackEnd = {
    "sim",
    "sim[:OPTIONS]",
    [] {
      return std::string(
          "the simulated target, never chosen unless named; its\n"
          "OPTIONS are listed at the end\n");
    },
    sim::SimOptionsHelp,
    [] {
      std::vector<PortOption> options;
      // Each simulator option name becomes a PortOption with the same key and value list, in
      // SimOptionNames order.
      for (const sim::SimOptionName& o : sim::SimOptionNames()) options.push_back({o.key, o.values});
      return options;
    },
    {},
    "",
    OpenSim,
};

}  // namespace tq
