// SPDX-License-Identifier: GPL-2.0-or-later
// The small grammar every port option text shares ("id=0x3B2E,pages=128",
// "gpio:chip=gpiochip0,sda=2"): items separated by commas, each NAME=VALUE
// or a bare NAME, and whole numbers written in decimal or, after 0x, in
// hexadecimal. Written by hand because it is this tool's own syntax: a
// general option library would accept more (quoting, spaces, negative
// numbers) than the port names in scripts and udev-started jigs should.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq {

struct KeyValue {
  std::string key;
  std::optional<std::string> value;  // none for a bare NAME
};

// Splits "a=1,b,c=x:y" into its items; empty items (",,") are skipped.
std::vector<KeyValue> SplitKeyValues(std::string_view text);

// A whole number from lowest to highest: decimal digits, or hexadecimal
// digits after "0x"/"0X". A sign only where the range has negative numbers;
// no blanks, nothing after the digits.
std::optional<long long> ParseWholeNumber(std::string_view text, long long lowest,
                                          long long highest);

}  // namespace tq
