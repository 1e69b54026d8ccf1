// SPDX-License-Identifier: GPL-2.0-or-later
// tarnquill-cli: the tool's commands from a terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Cli.h"
#include "config/ConfigPlace.h"
#include "core/Clock.h"

namespace {

int nullInput = -1;

// The wait is a read of standard input: a read under way is interrupted
// (no SA_RESTART), and one about to start finds /dev/null in its place, so
// Ctrl-C ends the wait whenever it comes.
void StopWaiting(int) {
  if (nullInput >= 0) dup2(nullInput, STDIN_FILENO);
}

// While --repeat waits for the next key, Ctrl-C ends the wait and so the
// repetition, with its tally; during a run it does what it did when the
// program started: it ends the program, or nothing where whoever started
// us chose to ignore it.
void WaitingForKey(bool waiting) {
  static struct sigaction duringRuns {};
  static const bool saved = sigaction(SIGINT, nullptr, &duringRuns) == 0;
  if (!waiting) {
    if (saved) sigaction(SIGINT, &duringRuns, nullptr);
    return;
  }
  if (nullInput < 0) nullInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct sigaction action {};
  action.sa_handler = StopWaiting;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
}

// Keys typed during a run wait in the terminal's input queue; the next
// prompt must not take them for the answer.
void DiscardTypedKeys() {
  if (isatty(STDIN_FILENO) == 1) tcflush(STDIN_FILENO, TCIFLUSH);
}

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  // The long time and short date texts come in the user's own format.
  std::setlocale(LC_ALL, "");
  // A file that outgrows the user's size limit (ulimit -f) is a failed write
  // the command reports, as on a full disk; the signal's default action
  // would end the program half way through it.
  std::signal(SIGXFSZ, SIG_IGN);

  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::string baseDir = ec ? std::string(".") : cwd.string();

  const tq::cli::TerminalStreams streams{std::cout, std::cerr, std::cin, isatty(STDERR_FILENO) == 1,
                                         isatty(STDIN_FILENO) == 1};
  std::string placeError;
  const tq::ConfigPlace place =
      tq::PlaceConfigFile(tq::StartSurroundings::OfThisProcess(argv[0]), placeError);
  if (place.directory.empty()) {
    std::cerr << "error: " << placeError << "\n";
    return 1;
  }
  tq::SystemClock clock;
  return tq::cli::RunCli(args, baseDir, streams,
                         {clock, place, HostName(), WaitingForKey, DiscardTypedKeys});
}
