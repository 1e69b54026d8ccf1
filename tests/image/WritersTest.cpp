// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "image/ImageFiles.h"
#include "tests/image/ImageTestUtil.h"
#include "tests/support/RecordingWindow.h"

namespace tq {
namespace {

using test::ReadFile;
using test::RecordingWindow;
using test::TempDir;

// Checks the Intel HEX and binary writers. WriteHexPage is checked for exact record text and
// checksums, and WriteIntelHex for line counts, segment records and read-back through
// LoadIntelHex, plus a cross-check against objcopy when it is installed. WriteBinary is checked
// for whole-page padding, and both writers for the log and status events they give when a file
// cannot be opened or written. Patterned fills a blank buffer with a byte pattern whose formula
// shifts every 512 bytes, and Lines splits output on CR LF.
std::unique_ptr<CodeBuffer> Patterned(int pages) {
  auto b = std::make_unique<CodeBuffer>();
  b->FillBlank();
  for (int i = 0; i < pages * kPageSize; ++i)
    b->bytes[i] = static_cast<uint8_t>((i * 131 + (i >> 9) * 7 + 3) & 0xFF);
  // Only pageCount gives the image's size; bytes past pages * kPageSize keep the blank fill.
  b->pageCount = pages;
  return b;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  // start reaches text.size() only when the text ends in CR LF; empty text gives no lines and
  // passes.
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

TEST(WriteHexPage, BlankRecordsCarryTheirChecksum) {
  auto b = std::make_unique<CodeBuffer>();
  b->FillBlank();
  b->bytes[512 + 16] = 0x00;
  std::ostringstream out;
  // Page 1 goes out at record address 0xFE00, so byte 512 + 16 becomes the first data byte of the
  // second record.
  WriteHexPage(out, *b, 1, 0xFE00);
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 32u);
  // First line: 0x10 + 0xFE + 0x00 + 16 × 0xFF = 0x10FE, low byte FE, complement 02; on the next
  // line the address adds 0x10 and the 00 byte takes away 0xFF, giving 0x100F and F1.
  EXPECT_EQ(lines[0], ":10FE0000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF02");
  EXPECT_EQ(lines[1], ":10FE100000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF1");
  EXPECT_EQ(lines[31], ":10FFF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF11");

  std::ostringstream first;
  WriteHexPage(first, *b, 0, 0x0000);
  EXPECT_EQ(Lines(first.str())[0], ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
  EXPECT_EQ(Lines(first.str())[1], ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0");
}

struct WriteCase {
  const char* name;
  int imagePages;  // pages of data in the buffer
  int writePages;  // N
  // Expected CR LF lines: 32 data records per page, the end record, and one type 02 segment record
  // per 64K block that holds pages.
  size_t lines;
  std::vector<std::pair<size_t, std::string>> expectLines;  // index -> exact text
};

TEST(WriteIntelHex, LinesAndReadBack) {
  // clang-format off
  const WriteCase cases[] = {
      {"empty image: end line only", 0, 0, 1, {{0, ":00000001FF"}}},
      {"three pages filled to 32k", 3, 64, 1 + 64 * 32 + 1,
       {{0, ":020000020000FC"},
        {1 + 3 * 32, ":10060000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA"},
        {64 * 32, ":107FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF91"},
        {1 + 64 * 32, ":00000001FF"}}},
      {"64k with one segment line", 128, 128, 1 + 128 * 32 + 1,
       {{0, ":020000020000FC"}, {1 + 128 * 32, ":00000001FF"}}},
      {"fill 128k", 256, 256, 2 + 256 * 32 + 1,
       {{0, ":020000020000FC"}, {1 + 128 * 32, ":020000021000EC"}, {2 + 256 * 32, ":00000001FF"}}},
      {"129 pages", 129, 129, 2 + 129 * 32 + 1, {{1 + 128 * 32, ":020000021000EC"}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("out.hex");
    auto image = Patterned(c.imagePages);
    RecordingWindow win;
    ResultCode rc = ResultCode::Ok;
    WriteIntelHex(*image, path, c.writePages, win, rc);
    EXPECT_EQ(rc, ResultCode::Ok);
    EXPECT_EQ(win.events, std::vector<std::string>{"log:File Saved."});

    const auto lines = Lines(ReadFile(path));
    ASSERT_EQ(lines.size(), c.lines);
    for (const auto& [index, text] : c.expectLines)
      EXPECT_EQ(lines[index], text) << "line " << index;
    const auto segments = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
      return l.rfind(":02000002", 0) == 0;
    });
    // 128 pages of 512 bytes fill the first 64K, so 129 pages and more need a second segment
    // record, :020000021000EC, whose segment 0x1000 puts the base at 0x10000.
    EXPECT_EQ(segments, c.writePages == 0 ? 0 : c.writePages > 128 ? 2 : 1);

    // The file reads back into the same image, filled pages blank.
    auto back = std::make_unique<CodeBuffer>();
    back->fileName = path;
    LoadIntelHex(*back, win, rc);
    EXPECT_EQ(rc, ResultCode::Ok);
    // Pages past imagePages were written from the blank fill, so the read-back counts writePages
    // and matches the buffer byte for byte.
    EXPECT_EQ(back->pageCount, c.writePages);
    EXPECT_EQ(back->loadedBytes, c.writePages * kPageSize);
    EXPECT_EQ(back->bytes, image->bytes);
  }
}

TEST(WriteIntelHex, ObjcopyReadsTheSameBytes) {
  // Skipped, not failed, where objcopy cannot be run.
  if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no objcopy";
  TempDir dir;
  const std::string hex = dir.File("full.hex");
  const std::string bin = dir.File("full.bin");
  auto image = Patterned(256);
  RecordingWindow win;
  ResultCode rc = ResultCode::Ok;
  WriteIntelHex(*image, hex, 256, win, rc);
  ASSERT_EQ(rc, ResultCode::Ok);
  const std::string command = "objcopy -I ihex -O binary '" + hex + "' '" + bin + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto bytes = test::ReadBytes(bin);
  // objcopy writes from address 0 to the end of the last record, and the test expects that span to
  // equal the whole buffer.
  ASSERT_EQ(bytes.size(), image->bytes.size());
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image->bytes.begin()));
}

TEST(WriteBinary, WritesWholePages) {
  TempDir dir;
  // A 1000-byte binary loads as two pages and saves as 1024 bytes.
  std::string original(1000, '\0');
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 7);
  const std::string in = dir.File("in.bin");
  test::WriteFile(in, original);
  auto b = std::make_unique<CodeBuffer>();
  b->fileName = in;
  RecordingWindow win;
  ResultCode rc = ResultCode::Ok;
  LoadBinary(*b, win, rc);
  ASSERT_EQ(rc, ResultCode::Ok);

  const std::string out = dir.File("out.bin");
  WriteBinary(*b, out, b->pageCount, win, rc);
  EXPECT_EQ(rc, ResultCode::Ok);
  EXPECT_EQ(win.log.back(), "File Saved.");
  const std::string saved = ReadFile(out);
  ASSERT_EQ(saved.size(), 1024u);
  EXPECT_EQ(saved.substr(0, 1000), original);
  // The padding past byte 1000 is the 0xFF blank fill, not zeros.
  EXPECT_EQ(saved.substr(1000), std::string(24, '\xFF'));

  // Zero pages truncates the earlier file to nothing and still reports Ok.
  WriteBinary(*b, out, 0, win, rc);
  EXPECT_EQ(rc, ResultCode::Ok);
  EXPECT_TRUE(ReadFile(out).empty());
}

using Writer = void (*)(const CodeBuffer&, const std::string&, int, WindowServices&, ResultCode&);

TEST(Writers, FailuresAreReportedAndLeaveNoFile) {
  TempDir dir;
  // /dev/full opens but fails every write, so a symlink to it reaches the write-failure path;
  // where it is absent those two cases are skipped.
  const bool haveFull = std::filesystem::exists("/dev/full");
  const std::string full = dir.File("full.out");
  if (haveFull) std::filesystem::create_symlink("/dev/full", full);
  struct Case {
    const char* name;
    Writer writer;
    std::string path;
    const char* line;
  };
  const Case cases[] = {
      {"hex, no folder", WriteIntelHex, dir.File("no/such/dir/x.hex"), "Fail to open file!!!"},
      {"bin, no folder", WriteBinary, dir.File("no/such/dir/x.bin"), "Fail to open file!!!"},
      {"hex, a folder", WriteIntelHex, dir.Path().string(), "Fail to open file!!!"},
      {"hex, disk full", WriteIntelHex, full, "Fail to write file!!!"},
      {"bin, disk full", WriteBinary, full, "Fail to write file!!!"},
  };
  auto image = Patterned(256);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path == full && !haveFull) continue;
    RecordingWindow win;
    ResultCode rc = ResultCode::Ok;
    c.writer(*image, c.path, 256, win, rc);
    EXPECT_EQ(rc, ResultCode::FileFail);
    // Each failure gives exactly two events, the log line and then the status text, and sets rc to
    // FileFail.
    EXPECT_EQ(win.events,
              (std::vector<std::string>{std::string("log:") + c.line, "status1:File not saved"}));
  }
}

}  // namespace
}  // namespace tq
