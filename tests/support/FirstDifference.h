// SPDX-License-Identifier: GPL-2.0-or-later
// Two long lists of lines (log events, trace lines) compared so that a
// failure says where they first part, not thousands of lines of both.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace tq::test {

// "" when both are equal, else where they first part.
inline std::string FirstDifference(const std::vector<std::string>& want,
                                   const std::vector<std::string>& got) {
  const size_t n = std::min(want.size(), got.size());
  for (size_t i = 0; i < n; ++i)
    if (want[i] != got[i])
      return "at " + std::to_string(i) + ": want \"" + want[i] + "\", got \"" + got[i] + "\"";
  if (want.size() != got.size())
    return "lengths " + std::to_string(want.size()) + " and " + std::to_string(got.size());
  return "";
}

}  // namespace tq::test
