// SPDX-License-Identifier: GPL-2.0-or-later
#include "core/KeyValues.h"

#include <charconv>

namespace tq {

// Takes one comma-separated item per pass, and the last item runs to the end. Only the first '='
// splits an item. Example: "a=1,,c=x=y,b" gives {a,"1"}, {c,"x=y"}, {b, none}. "a=" gives the
// value "", not none, and "=x" gives the key "".
std::vector<KeyValue> SplitKeyValues(std::string_view text) {
  std::vector<KeyValue> items;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    if (!item.empty()) {
      const size_t eq = item.find('=');
      KeyValue kv{std::string(item.substr(0, eq)), std::nullopt};
      if (eq != std::string_view::npos) kv.value = std::string(item.substr(eq + 1));
      items.push_back(std::move(kv));
    }
    // After a trailing comma the rest is empty, which ends the loop.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return items;
}

std::optional<long long> ParseWholeNumber(std::string_view text, long long lowest,
                                          long long highest) {
  bool negative = false;
  // With lowest >= 0 the sign stays in place, so "-1" is rejected below and "+1" fails in
  // from_chars.
  if (lowest < 0 && !text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // The size test needs at least one digit after the prefix, so a bare "0x" is parsed as decimal
  // and fails at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // from_chars takes a minus sign of its own; the sign was dealt with above.
  if (text.empty() || text[0] == '-') return std::nullopt;
  unsigned long long magnitude = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, magnitude, base);
  if (ec != std::errc() || end != last) return std::nullopt;
  constexpr unsigned long long kLargest = 9223372036854775807ULL;
  // A negative number may reach 2^63. Example: "-0x10" has magnitude 16, 0ULL - 16 wraps, and the
  // cast gives -16. "-9223372036854775808" gives the lowest long long.
  if (magnitude > kLargest + (negative ? 1 : 0)) return std::nullopt;
  const long long value = negative ? static_cast<long long>(0ULL - magnitude)
                                   : static_cast<long long>(magnitude);
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

}  // namespace tq
