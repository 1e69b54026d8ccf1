// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers for the image tests: a private temporary folder and whole
// file reads and writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace tq::test {

// Gives the image tests a private folder, made by mkdtemp under the system temporary directory and
// removed with all its contents when the object is destroyed. It also offers binary whole-file
// reads and writes, an Intel HEX data-record builder and a path to fixture files under
// TQ_SOURCE_DIR.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tq-image-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, which is why the pattern is a mutable std::string
    // passed by data(); on failure the constructor throws before path_ is set.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A data record line with a correct checksum, without its line end.
inline std::string DataRecord(uint16_t address, const std::vector<uint8_t>& data) {
  char text[16];
  // The checksum adds the count, both address bytes and each data byte (type 00 adds nothing),
  // then takes the two's complement of the low byte: one 0x00 byte at 0x0100 sums to 2 and ends in
  // FE.
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8) + (address & 0xFF);
  std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<unsigned>(data.size()), address);
  std::string line = text;
  for (uint8_t b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  std::snprintf(text, sizeof text, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + text;
}

inline std::string DataFile(const std::string& name) {
  const char* source = std::getenv("TQ_SOURCE_DIR");
  // Without TQ_SOURCE_DIR the path is relative to the current directory.
  return std::string(source ? source : ".") + "/tests/image/data/" + name;
}

}  // namespace tq::test
