// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/Cli.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "cli/ArgParse.h"
#include "cli/RunRecord.h"
#include "config/ConfigFile.h"
#include "config/HardwareGuide.h"
#include "flows/BufferDump.h"
#include "flows/CheckSumReport.h"
#include "flows/Diagnose.h"
#include "flows/MainCommands.h"
#include "flows/McuSelection.h"
#include "flows/Session.h"
#include "flows/SpeedSetup.h"
#include "flows/VerifyCommand.h"
#include "isp/IspDevice.h"
#include "ports/PortSelect.h"

namespace tq::cli {

namespace {

int UsageError(const TerminalStreams& io, const std::string& message) {
  io.err << "usage error: " << message << "\n"
         << "Try 'tarnquill-cli --help' for the commands and options.\n"
         << std::flush;
  return kExitUsage;
}

// The speed dialog on a terminal: its gauge becomes the progress bar, with
// the memo text beside it; the label is kept for the summary line.
class TerminalSetupView final : public SetupView {
 public:
  explicit TerminalSetupView(TerminalWindow& win) : win_(win) {}
  void SetLabel2(const std::string& text) override { label2_ = text; }
  void SetScrollPosition(int) override {}
  void SetMemoText(const std::string& text) override { memo_ = text; }
  void RepaintMemo() override {}
  void RepaintDialog() override { win_.Progress().Start(); }
  void SetGauge(int value) override {
    win_.Progress().Draw(value, SpeedSetup::kGaugeMax, "delay count", memo_);
  }
  const std::string& Label2() const { return label2_; }

 private:
  TerminalWindow& win_;
  std::string label2_;
  std::string memo_;
};

// Everything one run holds, built in the order the window is: the port and
// the one bus over it first, then the state and the start-up.
class CliSession {
 public:
  CliSession(Adapter& adapter, TerminalWindow& win, Clock& clock, const ConfigPlace& configDir)
      : adapter_(adapter),
        isp_(adapter.Master()),
        config_(configDir),
        guide_(HardwareGuidePath(configDir.programDir)),
        win_(win),
        clock_(clock),
        commands_(session_, win, isp_, config_, clock) {
    win_.SetSpeedDialog([this](bool runDetection) {
      if (runDetection && isp_.Master().RunsOnDelayCount())
        win_.PrintErr("note: measuring the bus speed once; this takes up to about 50 seconds");
      RunSpeedDialog(runDetection, 0);
    });
  }

  MainCommands& Commands() { return commands_; }
  Session& State() { return session_; }
  const Session& State() const { return session_; }
  const ConfigFile& Config() const { return config_; }
  const TIspDevice& Isp() const { return isp_; }
  const VerifyOutcome& LastVerify() const { return lastVerify_; }
  // A failed diagnose leaves no result code behind: it has none of its own.
  bool TakeDiagnoseFailed() { return std::exchange(diagnoseFailed_, false); }

  // Open() then either the detection or the bar moved to 4 x count.
  void RunSpeedDialog(bool detect, long long count) {
    TerminalSetupView view(win_);
    SpeedSetup setup(session_, config_, isp_, clock_, view);
    setup.Open();
    if (detect) {
      setup.Button2Click();
    } else {
      const long long bounded = std::clamp<long long>(count, 0, SpeedSetup::kBarMax);
      setup.SetPosition(SpeedSetup::ClampPosition(4 * bounded));
    }
    win_.Progress().Wipe();
    std::string line = "speed: IIC_SPEED " + std::to_string(session_.IicSpeed) + ", " +
                       SpeedSetup::kClockCaption + " " + std::to_string(4 * session_.IicSpeed);
    // The count is the parallel port's: an adapter with its own bus clock
    // neither uses nor measures it.
    if (!setup.CountApplies())
      line += std::string("; not used on this port, which keeps its own bus clock (khz=), ") +
              (detect ? "so nothing was measured" : "kept for the parallel port");
    win_.PrintErr(line);
  }

  void Run(const Command& c) {
    switch (c.kind) {
      case CommandKind::Load:
        win_.AnswerOpen(FileChoice{c.file, c.filterIndex});
        win_.AnswerMcu(c.mcu);
        commands_.OpenButtonClick();
        win_.AnswerMcu(std::nullopt);
        if (c.mcu && session_.resultCode == ResultCode::Ok && !win_.McuDialogShown())
          win_.PrintErr("warning: --mcu " + std::to_string(*c.mcu) +
                        " not used: this load opens no model dialog");
        break;
      case CommandKind::IspOn: commands_.ISPLinkButtonClick(); break;
      case CommandKind::IspOff: commands_.ISPOFFButtonClick(); break;
      case CommandKind::Erase: commands_.EraseButtonClick(); break;
      case CommandKind::Program: commands_.ProgramButtonClick(); break;
      case CommandKind::Read: commands_.SpeedButton2Click(); break;
      case CommandKind::Auto: commands_.AutoButtonClick(); break;
      case CommandKind::Mcus: commands_.SupportMCUtype1Click(); break;
      case CommandKind::Save:
        win_.AnswerSave(FileChoice{c.file, c.filterIndex});
        commands_.SaveFile1Click();
        break;
      case CommandKind::Report: {
        CheckSumReport report(session_.buffer, config_, win_, clock_);
        report.Button1Click(c.company.value_or(report.Company()));
        break;
      }
      case CommandKind::Speed: RunSpeedDialog(c.detect, c.count); break;
      case CommandKind::View: {
        const BufferDump dump(session_.buffer);
        for (int row = 0; row < dump.RowCount(); ++row) win_.PrintOut(dump.RowText(row));
        break;
      }
      case CommandKind::Verify: lastVerify_ = VerifyImage(commands_); break;
      case CommandKind::Diagnose:
        diagnoseFailed_ = !Diagnose(session_, win_, isp_, adapter_, clock_, guide_).Run();
        break;
      case CommandKind::StorePort:
        try {
          StorePort(config_, c.port);
          win_.AddLog(c.clear ? "Stored port cleared (PORT in " + config_.Path() + ")"
                              : "Port stored: " + c.port + " (PORT in " + config_.Path() + ")");
        } catch (const ConfigWriteError& e) {
          win_.ErrorBox(e.what());
        }
        break;
    }
    win_.Progress().Wipe();
  }

 private:
  Adapter& adapter_;
  TIspDevice isp_;
  ConfigFile config_;
  std::string guide_;  // the hardware guide where the program runs
  Session session_;
  TerminalWindow& win_;
  Clock& clock_;
  MainCommands commands_;
  VerifyOutcome lastVerify_;
  bool diagnoseFailed_ = false;
};

// The exit status of a command that ran to its end: its result code; else
// 1 when it failed without one (an error box, a --mcu number not in the
// list); else 2 when the size question was declined and nothing written.
int CommandStatus(const Session& session, const TerminalWindow& win) {
  if (session.resultCode != ResultCode::Ok) return ExitStatus(session.resultCode);
  if (win.ErrorShown() || win.McuNotFound()) return kExitFailure;
  if (win.SizeDeclined()) return kExitDeclined;
  return kExitOk;
}

// What a record tells about a run, taken from the state after each command
// and, through the log, while a command is under way (ISP OFF forgets the
// selected row before a command ends).
class FactsCollector {
 public:
  explicit FactsCollector(RunFacts& facts) : f_(facts) {}

  void NoteSelection(const Session& s) {
    if (s.selectedMcu >= kMcuSlots) return;
    const McuSlot& slot = s.mcus[s.selectedMcu];
    f_.mcu = McuRowFacts{s.selectedMcu + 1, slot.name, slot.pages};
  }

  void NoteCommand(const Command& c, int status, const CliSession& run, const TerminalWindow& win) {
    const Session& s = run.State();
    if (const auto id = run.Isp().LastChipId()) f_.chipId = *id;
    NoteSelection(s);
    switch (c.kind) {
      case CommandKind::Load:
        if (s.resultCode == ResultCode::Ok) NoteImage(c, s, run.Config(), win);
        break;
      case CommandKind::Program:
      case CommandKind::Auto:
        f_.pagesWritten = f_.pagesWritten.value_or(0) + win.GaugeProgress();
        // Program reads back and compares every page it writes: the pages
        // it got through are verified, and a compare failure is a page
        // that differs. (Byte Write reads nothing back.)
        if (win.GaugeStarted() && !s.byteWrite) {
          f_.pagesVerified = win.GaugeProgress();
          if (s.resultCode == ResultCode::Ok || s.resultCode == ResultCode::CompareFail)
            f_.pagesDiffering = s.resultCode == ResultCode::CompareFail ? 1 : 0;
          else
            f_.pagesDiffering.reset();
        }
        // Auto merged the bank set again.
        if (c.kind == CommandKind::Auto && f_.image && f_.image->banks) NoteBanks(s);
        break;
      case CommandKind::Verify:
        if (s.resultCode != ResultCode::NoLink) {
          const VerifyOutcome& v = run.LastVerify();
          f_.pagesVerified = v.compared - v.differing;
          f_.pagesDiffering = v.differing;
        }
        break;
      case CommandKind::Read:
        if (status == kExitOk) f_.deviceChecksum = s.buffer.checksum;
        break;
      default:
        break;
    }
  }

 private:
  void NoteImage(const Command& c, const Session& s, const ConfigFile& config,
                 const TerminalWindow& win) {
    const CodeBuffer& buf = s.buffer;
    ImageFacts image;
    const FileFacts file = FactsOfFile(buf.fileName.value_or(""));
    image.path = file.path;
    image.size = file.size;
    image.fileTime = file.fileTime;
    static constexpr const char* kKinds[] = {"hex", "hex", "bank", "bin"};
    image.kind = kKinds[buf.fileKind <= 3 ? buf.fileKind : 0];
    f_.image = image;
    // The merged file is this run's own; what was programmed is told by
    // the bank files and their times.
    if (buf.fileKind == 2) NoteBanks(s);

    f_.imageChecksum = buf.checksum;
    f_.fillChecksum.reset();
    f_.model.reset();
    if (!c.mcu || !win.McuDialogShown() || win.McuNotFound()) return;
    // The load added the fill of the chosen model to the image's sum; the
    // buffer's own rule gives that fill back.
    auto fill = std::make_unique<CodeBuffer>();
    fill->loadedBytes = buf.loadedBytes;
    fill->AddFillChecksum(s.chosenPageCount);
    f_.fillChecksum = buf.checksum;
    f_.imageChecksum = static_cast<uint16_t>(buf.checksum - fill->checksum);
    for (const McuModel& m : BuildModelList(config))
      if (m.section == *c.mcu) f_.model = ModelFacts{m.section, m.name, m.pages};
  }

  void NoteBanks(const Session& s) {
    std::vector<FileFacts> banks;
    for (const std::string& bank : s.banksRead) banks.push_back(FactsOfFile(bank));
    f_.image->banks = std::move(banks);
  }

  RunFacts& f_;
};

// The verdict's and the record's words for a failed command: the log line
// of its result code, else what the user was shown.
std::string FailureText(const Command& c, const Session& s, const TerminalWindow& win,
                        const VerifyOutcome& verify) {
  if (c.kind == CommandKind::Verify &&
      (s.resultCode == ResultCode::CompareFail || verify.nothingToCompare))
    return VerifySummaryLine(verify);
  switch (s.resultCode) {
    case ResultCode::ProgramFail:
      return "Programing Fail!!!";
    case ResultCode::ReadFail:  // read and verify log it as Get CheckSum does
      return c.kind == CommandKind::Read || c.kind == CommandKind::Verify ? "Reading fail!!!"
                                                                            : "Reading Fail!!!";
    case ResultCode::CompareFail:
      return "Compare Fail!!!";
    case ResultCode::EraseFail:
      return "Chip erase fail!!!";
    default:
      break;
  }
  if (!win.FirstError().empty()) return win.FirstError();
  if (win.McuNotFound())
    return "--mcu " + std::to_string(c.mcu.value_or(0)) + ": not in the model list";
  if (win.SizeDeclined()) return "Code size over Max size!! Not written";
  if (c.kind == CommandKind::Load || c.kind == CommandKind::Auto) return "Open file fail.";
  if (c.kind == CommandKind::Diagnose) return "diagnose: a check failed";
  return "Failed";
}

// One run: the start-up and the commands, in a session of its own, as one
// invocation of the program does them.
// Where the port was named, for --verbose and for a port name that names no back-end.
std::string SourceText(PortSource source, const ConfigFile& config) {
  switch (source) {
    case PortSource::Option: return "--port";
    case PortSource::Environment: return kPortEnvironmentVariable;
    case PortSource::Stored: return "PORT in " + config.Path();
    case PortSource::Default: break;
  }
  return "the default";
}

RunFacts RunOnce(const Options& opt, const std::vector<std::string>& args,
                 const PortChoice& choice, const TerminalStreams& streams, const CliHost& host) {
  const std::string& portName = choice.name;
  Clock& clock = host.clock;
  RunFacts facts;
  facts.startSeconds = clock.NowSeconds();
  // The port actually used: without --port and TARNQUILL_PORT, the default.
  facts.port = portName.empty() ? std::string(kDefaultPortDevice) : portName;
  facts.args = args;
  const int64_t startUs = clock.MonotonicUs();
  auto finish = [&](int status, std::string text, const Command* failed) {
    facts.result = status;
    facts.resultText = std::move(text);
    if (failed) facts.failedCommand = failed->word;
    facts.seconds = static_cast<double>(clock.MonotonicUs() - startUs) / 1e6;
    return facts;
  };

  TerminalWindow win(streams, clock);
  win.SetSizeAnswer(opt.sizeAnswer);
  win.SetVerbose(opt.verbose);
  const ConfigFile settings(host.configDir);
  if (opt.verbose) {
    win.PrintErr("settings file: " + settings.Path());
    win.PrintErr("port: " + (portName.empty() ? std::string(kDefaultPortDevice) : portName) +
                 " (" + SourceText(choice.source, settings) + ")");
  }

  std::string portError;
  const std::string chooser = PortChooser(choice.source);
  std::unique_ptr<Adapter> port = host.openPort
                                      ? host.openPort(portName, clock, portError, chooser)
                                      : OpenPort(portName, clock, portError, chooser);
  if (!port) {
    std::string message = SourceText(choice.source, settings) + ": " + portError;
    if (choice.source == PortSource::Stored)
      message += "; store another with tarnquill-cli --port PORT store-port";
    return finish(UsageError(streams, message), message, nullptr);
  }
  if (WireTrace* trace = port->Trace()) {
    // Nobody here reads the recorded trace back; only --trace prints it,
    // from the port's start-up on.
    for (const std::string& line : trace->TakeLines())
      if (opt.trace) win.PrintErr(line);
    trace->SetRecording(false);
    if (opt.trace) trace->SetSink([&win](const std::string& line) { win.PrintErr(line); });
  } else if (opt.trace) {
    win.PrintErr("warning: --trace shows the wire only with the simulated target (--port sim)");
  }

  FactsCollector collector(facts);
  try {
    CliSession run(*port, win, clock, host.configDir);
    win.SetLogObserver([&collector, &run] { collector.NoteSelection(run.State()); });
    struct ObserverReset {
      TerminalWindow& win;
      ~ObserverReset() { win.SetLogObserver(nullptr); }
    } reset{win};
    try {
      run.Commands().Startup(PortNote(*port));
    } catch (const ConfigWriteError& e) {
      win.PrintErr(std::string("error: ") + e.what());
      return finish(kExitFailure, e.what(), nullptr);
    }
    for (const Command& command : opt.commands) {
      win.BeginCommand();
      int status = kExitOk;
      std::string escaped;  // the words of a failure no result code names
      try {
        run.Run(command);
        status = run.TakeDiagnoseFailed() ? kExitFailure : CommandStatus(run.State(), win);
      } catch (const std::exception& e) {
        // The window shows an escaped error in a box and goes on; a script
        // is better served by stopping here.
        win.Progress().Wipe();
        win.PrintErr(std::string("error: ") + e.what());
        status = kExitFailure;
        escaped = e.what();
      }
      // An adapter that failed beneath the bus (pulled out, a USB time-out)
      // fails the command, whatever it logged.
      if (const std::string fault = port->Master().TakeFault(); !fault.empty()) {
        win.PrintErr("error: the port failed: " + fault);
        if (status == kExitOk) {
          status = kExitFailure;
          escaped = "the port failed: " + fault;
        }
      }
      collector.NoteCommand(command, status, run, win);
      if (status != kExitOk) {
        std::string text =
            escaped.empty() ? FailureText(command, run.State(), win, run.LastVerify()) : escaped;
        return finish(status, std::move(text), &command);
      }
    }
  } catch (const std::exception& e) {
    win.PrintErr(std::string("error: ") + e.what());
    return finish(kExitFailure, e.what(), nullptr);
  }
  return finish(kExitOk, "OK", nullptr);
}

// Appends the run's record; a record that cannot be written turns a passed
// run into a failed one, since the board then has no trace.
int Record(int fd, const std::string& path, RunFacts& facts, const std::string& host,
           const TerminalStreams& io) {
  if (fd < 0) return facts.result;
  std::string error;
  if (AppendRecord(fd, RecordLine(facts, host), error)) return facts.result;
  io.err << "error: --record " << path << ": " << error << "\n" << std::flush;
  if (facts.result != kExitOk) return facts.result;
  facts.resultText = "record not written";
  return kExitFailure;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// After a run of --repeat: true to run again.
bool AskForNextRun(const TerminalStreams& io, const CliHost& host) {
  // An Enter pressed while the board was still being programmed would
  // otherwise start the next run at once, on the same board.
  if (host.discardTypedKeys) host.discardTypedKeys();
  for (;;) {
    // Ctrl-C stops the wait from the moment the prompt can be seen.
    if (host.waitingForKey) host.waitingForKey(true);
    io.err << "Enter: next run, q Enter: stop > " << std::flush;
    std::string reply;
    const bool got = static_cast<bool>(std::getline(io.in, reply));
    if (host.waitingForKey) host.waitingForKey(false);
    if (!got) {  // Ctrl-D, or Ctrl-C breaking the wait
      io.err << "\n" << std::flush;
      return false;
    }
    const auto first = reply.find_first_not_of(" \t\r");
    if (first == std::string::npos) return true;
    const std::string word = reply.substr(first, reply.find_last_not_of(" \t\r") - first + 1);
    if (word == "q" || word == "Q" || word == "quit") return false;
    io.err << "(Enter runs the commands again, q then Enter stops)\n";
  }
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const std::string& baseDir,
           const TerminalStreams& streams, const CliHost& host) {
  // For the bash completion only: what completes a --port value from the
  // table of back-ends, one line each, "file HEAD" where a file name goes.
  if (args.size() == 2 && args[0] == "--complete-port") {
    const PortCompletion completion = CompletePort(args[1]);
    for (const std::string& word : completion.words) streams.out << word << "\n";
    if (completion.fileAfter) streams.out << "file " << *completion.fileAfter << "\n";
    return kExitOk;
  }
  const ParseResult parsed = ParseCommandLine(args, baseDir);
  if (!parsed.error.empty()) return UsageError(streams, parsed.error);
  const Options& opt = parsed.options;
  if (opt.help) {
    streams.out << HelpText(PortFormsHelp(), PortDetailsHelp(),
                            HardwareGuidePath(host.configDir.programDir))
                << std::flush;
    return kExitOk;
  }
  if (std::string order = CheckCommandOrder(opt.commands); !order.empty())
    return UsageError(streams, order);
  if (opt.repeat && !(streams.inIsTerminal && streams.errIsTerminal))
    return UsageError(streams, "--repeat needs a terminal: it waits for Enter between runs");

  int recordFd = -1;
  if (opt.record) {
    std::string error;
    recordFd = OpenRecordFile(*opt.record, error);
    if (recordFd < 0)
      return UsageError(streams, "--record: cannot open " + *opt.record + ": " + error);
  }
  struct FdCloser {
    int fd;
    ~FdCloser() {
      if (fd >= 0) ::close(fd);
    }
  } closer{recordFd};
  const std::string recordPath = opt.record.value_or("");
  // The stored port is read once, before anything runs: a store-port in
  // this run takes effect at the next.
  const PortChoice portChoice =
      ChoosePort(opt.port, PortSpecFromEnvironment(), ReadStoredPort(ConfigFile(host.configDir)));

  if (!opt.repeat) {
    RunFacts facts = RunOnce(opt, args, portChoice, streams, host);
    return Record(recordFd, recordPath, facts, host.hostName, streams);
  }

  // Each run starts afresh, as a new invocation would: the start-up lines
  // again, a newly opened port, the working directory it started in.
  int passed = 0;
  int failed = 0;
  for (int number = 1;; ++number) {
    if (number > 1) {
      std::error_code ec;
      std::filesystem::current_path(baseDir, ec);
    }
    RunFacts facts = RunOnce(opt, args, portChoice, streams, host);
    const int status = Record(recordFd, recordPath, facts, host.hostName, streams);
    (status == kExitOk ? passed : failed)++;
    const std::string verdict =
        status == kExitOk ? "PASS #" + std::to_string(number) + " " + Seconds(facts.seconds) + " s"
                          : "FAIL #" + std::to_string(number) + " " + facts.resultText;
    streams.out << verdict << "  (" << passed << " passed, " << failed << " failed)\n"
                << std::flush;
    if (!AskForNextRun(streams, host)) break;
  }
  streams.out << "Total: " << passed + failed << (passed + failed == 1 ? " run, " : " runs, ")
              << passed << " passed, " << failed << " failed\n"
              << std::flush;
  return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace tq::cli
