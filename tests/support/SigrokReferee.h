// SPDX-License-Identifier: GPL-2.0-or-later
// An outside referee for the simulated wire: sigrok's I2C decoder reads the
// VCD file the wire wrote (sim:vcd=FILE) and must find the same STARTs,
// repeated STARTs, STOPs, bytes and acknowledges as the simulator's own
// decoded trace. The trace and the bus master come from the same hands; the
// decoder does not, so a fault the two share cannot hide from it.
//
// The decoder looks for a STOP or a repeated START only between bytes:
// while it gathers an address byte it waits for clocks alone. A START with
// no byte after it ("S P", which diagnose's walk of the lines makes) throws
// it out of step for the transactions that follow, though the wire is
// right. Referee the commands that only talk to the target (Auto, verify,
// Get CheckSum, ...), not diagnose.
//
// Needs sigrok-cli (Debian package sigrok-cli, installed by scripts/deps.sh);
// without it the comparison fails and says so.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace tq::test {

// One event both sides can state: "S", "Sr", "P", a byte as two hex digits
// (an address byte with its read/write bit, as the trace shows it), "+"
// for an acknowledge, "-" for none. Where it came from: the line (from 0)
// and the column in it.
struct I2cEvent {
  std::string what;
  size_t line = 0;
  size_t column = 0;
};

// The trace's events. Notes ("[port open]", "[busy]", ...) and a byte cut
// short ("[5 bits]") have no counterpart in the decoder's output and are
// left out; so is a lone clock, which the trace does not show either.
inline std::vector<I2cEvent> TraceEvents(const std::vector<std::string>& lines) {
  std::vector<I2cEvent> events;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == ' ') {
        ++i;
        continue;
      }
      if (line[i] == '[') {
        const size_t close = line.find(']', i);
        i = close == std::string::npos ? line.size() : close + 1;
        continue;
      }
      const size_t end = std::min(line.find(' ', i), line.size());
      const std::string token = line.substr(i, end - i);
      if (token == "S" || token == "Sr" || token == "P") {
        events.push_back({token, n, i});
      } else if (token.size() == 2 || token.size() == 3) {
        events.push_back({token.substr(0, 2), n, i});
        if (token.size() == 3) events.push_back({token.substr(2), n, i + 2});
      } else {
        events.push_back({"?" + token, n, i});  // something this reading does not know
      }
      i = end;
    }
  }
  return events;
}

// Runs sigrok-cli's I2C decoder over the VCD file. False with the reason in
// `error` when it cannot run or says something this reading does not know.
inline bool SigrokEvents(const std::string& vcdPath, std::vector<I2cEvent>& events, std::string& error) {
  std::string quoted = "'";
  for (char c : vcdPath) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // Unshifted addresses: the address byte with its read/write bit, as the
  // trace writes it.
  const std::string command =
      "sigrok-cli -I vcd -i " + quoted +
      " -P i2c:scl=scl:sda=sda:address_format=unshifted"
      " -A i2c=start:repeat-start:stop:ack:nack:address-read:address-write:data-read:data-write 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    error = "cannot run sigrok-cli";
    return false;
  }
  std::vector<std::string> output;
  std::string line;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    line += buffer;
    if (line.back() != '\n') continue;
    line.pop_back();
    output.push_back(line);
    line.clear();
  }
  if (!line.empty()) output.push_back(line);
  const int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "sigrok-cli failed (exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
            ")" + (output.empty() ? std::string() : ": " + output.front());
    return false;
  }

  events.clear();
  const std::string prefix = "i2c-1: ";
  for (size_t n = 0; n < output.size(); ++n) {
    const std::string& text = output[n];
    if (text.rfind(prefix, 0) != 0) {
      error = "sigrok-cli said: " + text;
      return false;
    }
    const std::string a = text.substr(prefix.size());
    if (a == "Write" || a == "Read") continue;  // the read/write bit, already in the address byte
    if (a == "Start") {
      events.push_back({"S", n});
    } else if (a == "Start repeat") {
      events.push_back({"Sr", n});
    } else if (a == "Stop") {
      events.push_back({"P", n});
    } else if (a == "ACK") {
      events.push_back({"+", n});
    } else if (a == "NACK") {
      events.push_back({"-", n});
    } else if (const size_t colon = a.find(": "); colon != std::string::npos && a.size() == colon + 4) {
      // "Address write: 6E", "Data read: 3B", ...
      events.push_back({a.substr(colon + 2), n});
    } else {
      error = "sigrok-cli said: " + text;
      return false;
    }
  }
  return true;
}

// "" when sigrok's decoding of the VCD file and the trace lines hold the
// same events in the same order, else where they first differ.
inline std::string CompareWithSigrok(const std::string& vcdPath, const std::vector<std::string>& traceLines) {
  std::vector<I2cEvent> decoded;
  std::string error;
  if (!SigrokEvents(vcdPath, decoded, error)) return error;
  const std::vector<I2cEvent> traced = TraceEvents(traceLines);
  // The trace line around an event; a page's line is long.
  auto inTrace = [&traceLines, &traced](size_t i) {
    if (i >= traced.size()) return std::string("the trace has ended");
    const I2cEvent& e = traced[i];
    const std::string& line = traceLines[e.line];
    const size_t from = e.column > 30 ? e.column - 30 : 0;
    return "the trace has \"" + e.what + "\" (line " + std::to_string(e.line + 1) + ", column " +
           std::to_string(e.column + 1) + ": \"" + (from > 0 ? "..." : "") + line.substr(from, 60) +
           (from + 60 < line.size() ? "..." : "") + "\")";
  };
  auto inSigrok = [&decoded](size_t i) {
    if (i >= decoded.size()) return std::string("sigrok has ended");
    return "sigrok has \"" + decoded[i].what + "\" (its annotation " + std::to_string(decoded[i].line + 1) + ")";
  };
  const size_t n = std::max(decoded.size(), traced.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= decoded.size() || i >= traced.size() || decoded[i].what != traced[i].what)
      return "event " + std::to_string(i + 1) + ": " + inSigrok(i) + ", " + inTrace(i);
  }
  return "";
}

}  // namespace tq::test
