// SPDX-License-Identifier: GPL-2.0-or-later
// Bank sets: two or four HEX files that together make a 128 KB image. They
// are merged into one ordinary HEX file beside them (base + "hex"), which is
// then loaded like any other, so the buffer never holds per-bank state.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "image/ImageFiles.h"

namespace tq {

namespace {

// The base and the merged name each had a 256-character store.
constexpr size_t kBankNameMax = 255;
constexpr int kBankPages = 128;  // 64 KB, one bank's address space

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Only h00 to h03 name a bank. With any other extension the merged file
// (base + "hex") could be the picked file itself, and the merge would write
// a blank image over the user's own firmware.
bool IsBankExtension(const std::string& ext) {
  for (const char* bank : {"h00", "h01", "h02", "h03"})
    if (SameIgnoringCase(ext, bank)) return true;
  return false;
}

// Bank sets often come from systems that ignore letter case, so the names
// follow the case of the picked file: "UP.H01" gives UP.H00 to UP.H03 and
// UP.HEX.
std::string InCaseOf(const std::string& pickedExt, const char* ext) {
  std::string out = ext;
  if (std::isupper(static_cast<unsigned char>(pickedExt[0])))
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The bank file of this name, or, when no such file exists, a file of the
// same folder whose name differs from it in letter case only (the first in
// name order, so the choice is the same at every run). The name itself when
// neither exists: the read then reports it as missing.
std::string FindBank(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(name);
  if (fs::exists(path, ec)) return name;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string wanted = path.filename().string();
  std::string found;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (SameIgnoringCase(entry, wanted) && (found.empty() || entry < found)) found = entry;
  }
  return found.empty() ? name : (path.parent_path() / found).string();
}

bool CanOpen(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The merged file is made in memory and written once every bank is read:
// a set of which no file could be read must leave an earlier merged file as
// it was, and only then is it known.
class MergedFile {
 public:
  explicit MergedFile(std::string path) : path_(std::move(path)) {}

  // Adds pages firstPage..127 of the buffer from `address` on, after the
  // optional segment line and before the optional end line.
  void AddPart(const CodeBuffer& buffer, const char* segmentLine, int firstPage, uint16_t address,
               bool endLine) {
    if (segmentLine) text_ << segmentLine << "\r\n";
    for (int p = firstPage; p < kBankPages; ++p) {
      WriteHexPage(text_, buffer, p, address);
      address = static_cast<uint16_t>(address + kPageSize);
    }
    if (endLine) text_ << ":00000001FF\r\n";
  }

  // A file that does not open is skipped: the read of the merged file
  // decides then (an older merged file is loaded as it is). One cut short
  // by a full disk would load as a smaller image; it is removed, and false.
  bool Write() {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    if (!out) return true;
    out << text_.str();
    out.close();
    if (!out.fail()) return true;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path_, ec)) std::filesystem::remove(path_, ec);
    return false;
  }

 private:
  std::string path_;
  std::ostringstream text_;
};

}  // namespace

bool CombineBankSet(CodeBuffer& buffer, WindowServices& win, ResultCode& resultCode,
                    std::vector<std::string>* banksRead) {
  if (banksRead) banksRead->clear();
  const std::string picked = buffer.fileName.value_or("");
  const std::string ext = picked.size() >= 3 ? picked.substr(picked.size() - 3) : "";
  if (!IsBankExtension(ext)) {
    win.AddLog("Not a bank file (.h00 to .h03), file not loaded: " + picked);
    resultCode = ResultCode::FileFail;
    return false;
  }
  const std::string base = picked.substr(0, picked.size() - 3);
  const std::string merged = base + InCaseOf(ext, "hex");
  if (merged.size() > kBankNameMax) {
    win.AddLog("Bank file name too long, file not loaded!!!");
    resultCode = ResultCode::FileFail;
    return false;
  }

  std::string bank;  // the file of the bank being merged
  std::vector<std::string> read;  // the bank files that were read
  auto readBank = [&](const char* bankExt) {
    bank = FindBank(base + InCaseOf(ext, bankExt));
    buffer.fileName = bank;
    LoadIntelHex(buffer, win, resultCode);
    if (resultCode == ResultCode::Ok) read.push_back(bank);
  };
  auto bankLine = [&] { win.AddLog((resultCode == ResultCode::Ok ? "Combine " : "Bypass ") + bank); };

  MergedFile out(merged);
  if (CanOpen(FindBank(base + InCaseOf(ext, "h00")))) {
    readBank("h00");
    out.AddPart(buffer, ":020000020000FC", 0, 0x0000, false);
    bankLine();
    readBank("h01");
    out.AddPart(buffer, ":020000021000EC", 0, 0x0000, true);
    bankLine();
  } else {
    readBank("h01");
    out.AddPart(buffer, ":020000020000FC", 0, 0x0000, false);
    bankLine();
    // Only the upper 32 KB of the two high banks count.
    readBank("h02");
    out.AddPart(buffer, ":020000021000EC", 64, 0x0000, false);
    bankLine();
    readBank("h03");
    out.AddPart(buffer, nullptr, 64, 0x8000, true);
    bankLine();
  }

  buffer.fileName = merged;
  if (banksRead) *banksRead = read;
  // A set of which not one file could be read (a mistyped name, a folder
  // that was not copied) is no firmware: loaded as a blank 128 KB image,
  // Auto would erase the chip and report success.
  if (read.empty()) {
    resultCode = ResultCode::FileFail;
    return false;
  }
  if (!out.Write()) {
    win.AddLog("Fail to write " + merged);
    resultCode = ResultCode::FileFail;
    return false;
  }
  win.AddLog("Creat " + merged);
  // The merge itself went through; the read of the merged file decides the
  // outcome of the load.
  resultCode = ResultCode::Ok;
  return true;
}

}  // namespace tq
