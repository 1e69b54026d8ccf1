// tarnquill-cli: the tool's commands from a terminal.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <clocale>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/Cli.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"

namespace {

void IgnoreOnce(int) {}

// While --repeat waits for the next key, Ctrl-C ends the wait (the read
// returns, interrupted) and so the repetition, with its tally; during a
// run it ends the program as ever.
void WaitingForKey(bool waiting) {
  struct sigaction action {};
  action.sa_handler = waiting ? IgnoreOnce : SIG_DFL;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the read must give up
  sigaction(SIGINT, &action, nullptr);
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

  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const std::string baseDir = ec ? std::string(".") : cwd.string();

  const tq::cli::TerminalStreams streams{std::cout, std::cerr, std::cin, isatty(STDERR_FILENO) == 1,
                                         isatty(STDIN_FILENO) == 1};
  tq::SystemClock clock;
  return tq::cli::RunCli(args, baseDir, streams,
                         {clock, tq::ExecutableDirectory(), HostName(), WaitingForKey});
}
