// SPDX-License-Identifier: GPL-2.0-or-later
// The production-line commands of tarnquill-cli as a process against the
// simulated target: verify, --record and --repeat (on a pseudo-terminal).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliProcess.h"
#include "cli/Cli.h"
#include "core/Clock.h"

namespace tq::cli::test {
namespace {

using nlohmann::json;

constexpr int kPage = 512;
constexpr int kChipPages = 128;  // the simulated chip's default size

// The chip's flash file holding `image`, erased behind it.
std::string FlashWith(const std::vector<uint8_t>& image) {
  std::string flash(kChipPages * kPage, '\xFF');
  std::copy(image.begin(), image.end(), flash.begin());
  return flash;
}

// The image's sum with the erased bytes up to `pages` pages added.
std::string FillChecksumOf(const std::vector<uint8_t>& image, int pages) {
  uint32_t sum = 0;
  for (uint8_t b : image) sum += b;
  sum += 0xFFu * (static_cast<uint32_t>(pages) * kPage - static_cast<uint32_t>(image.size()));
  return Hex4(static_cast<uint16_t>(sum));
}

std::vector<std::string> Tail(const std::vector<std::string>& lines, size_t from) {
  return from < lines.size() ? std::vector<std::string>(lines.begin() + from, lines.end())
                             : std::vector<std::string>{};
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

std::string Byte(uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

struct VerifyCase {
  const char* name;
  std::string portOptions;  // after "sim:flash=FILE"
  int imagePages;
  bool programmed;  // the flash holds the image before the run
  int changedPage;  // -1, or a page whose bytes 100 to 109 hold other data
  int status;
  std::vector<std::string> tail;  // standard output from the ISP ON's line on
  std::string err;
};

// A chip holding the image except page 3, whose bytes 100 to 109 were
// written with other data.
TEST(CliVerify, ComparesThePagesProgramWouldWriteAndListsEachDifference) {
  const std::vector<uint8_t> image10 = Pattern(10 * kPage);
  const std::vector<uint8_t> image20 = Pattern(20 * kPage);
  std::vector<std::string> blank20;
  for (int p = 0; p < 16; ++p) {
    const uint8_t first = image20[static_cast<size_t>(p) * kPage];
    int differing = 0;
    for (int i = 0; i < kPage; ++i)
      differing += image20[static_cast<size_t>(p * kPage + i)] != 0xFF;
    char address[16];
    std::snprintf(address, sizeof address, "0x%04X", p * kPage);
    blank20.push_back("Page " + std::to_string(p) + " differs at " + address + ": expected " +
                      Byte(first) + ", read FF (" + std::to_string(differing) + " bytes differ)");
  }
  blank20.insert(blank20.begin(), "ISP ON");
  blank20.push_back("ISP OFF.");
  blank20.push_back("Verify FAIL: 20 of 20 pages differ");

  const uint8_t at3 = image10[3 * kPage + 100];
  const uint8_t at2 = image10[2 * kPage];
  // corrupt-read flips the lowest bit of the page's first byte as it is read back.
  const VerifyCase cases[] = {
      {"equal", "", 10, true, -1, 0, {"ISP ON", "ISP OFF.", "Verify OK: 10 pages"}, ""},
      {"page 3 changed",
       "",
       10,
       true,
       3,
       4,
       {"ISP ON",
        "Page 3 differs at 0x0664: expected " + Byte(at3) + ", read " +
            Byte(static_cast<uint8_t>(at3 ^ 0x5A)) + " (10 bytes differ)",
        "ISP OFF.", "Verify FAIL: 1 of 10 pages differ"},
       ""},
      {"one bit read wrong",
       ",fault=corrupt-read:2",
       10,
       true,
       -1,
       4,
       {"ISP ON",
        "Page 2 differs at 0x0400: expected " + Byte(at2) + ", read " +
            Byte(static_cast<uint8_t>(at2 ^ 1)) + " (1 byte differs)",
        "ISP OFF.", "Verify FAIL: 1 of 10 pages differ"},
       ""},
      {"blank chip, 16 lines at most", "", 20, false, -1, 4, blank20, ""},
      {"reading fails",
       ",fault=stuck-busy",
       10,
       true,
       -1,
       3,
       {"ISP ON", "Reading fail!!!", "ISP OFF."},
       "error: Read process fail!\n"},
      {"no target",
       ",fault=absent",
       10,
       true,
       -1,
       1,
       {"Can't enter ISP mode.", "ISP OFF."},
       "error: Can't enter ISP mode!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliDir dir;
    const std::vector<uint8_t>& image = c.imagePages == 10 ? image10 : image20;
    WriteFile(dir.WorkDir() / "fw.hex", IntelHex(image));
    const fs::path flash = dir.Root() / "flash.bin";
    std::string chip = c.programmed ? FlashWith(image) : std::string(kChipPages * kPage, '\xFF');
    for (int i = 100; c.changedPage >= 0 && i < 110; ++i) {
      char& byte = chip[static_cast<size_t>(c.changedPage * kPage + i)];
      byte = static_cast<char>(byte ^ 0x5A);
    }
    WriteFile(flash, chip);

    const ProcessResult r = dir.Run({"--port", "sim:flash=" + flash.string() + c.portOptions,
                                     "load", "fw.hex", "--mcu", "4", "verify"});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    const auto lines = r.OutLines();
    const size_t from = std::min(IndexOf(lines, "ISP ON"), IndexOf(lines, "Can't enter ISP mode."));
    EXPECT_EQ(Tail(lines, from), c.tail) << r.out;
    EXPECT_EQ(ReadFile(flash), chip) << "verify wrote to the chip";
  }
}

// With no page holding data there is nothing to compare: that must never
// read as a pass, or a mistyped or empty file would pass every board.
TEST(CliVerify, AnImageWithoutDataIsNoPass) {
  const struct {
    const char* name;
    const char* file;
    std::string content;
  } cases[] = {
      {"an empty HEX file", "empty.hex", ""},
      {"a HEX file of blank bytes", "blank.hex", IntelHex(std::vector<uint8_t>(kPage, 0xFF))},
      {"an empty binary file", "empty.bin", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CliDir dir;
    WriteFile(dir.WorkDir() / c.file, c.content);
    const fs::path flash = dir.Root() / "flash.bin";
    const std::string chip = FlashWith(Pattern(10 * kPage));
    WriteFile(flash, chip);
    const fs::path record = dir.Root() / "runs.jsonl";
    const ProcessResult r = dir.Run({"--record", record.string(), "--port",
                                     "sim:flash=" + flash.string(), "load", c.file, "verify"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    ASSERT_FALSE(r.OutLines().empty());
    EXPECT_EQ(r.OutLines().back(), "Verify FAIL: nothing to compare, the image holds no data");
    EXPECT_EQ(r.out.find("Verify OK"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ISP ON"), std::string::npos) << "the chip was not needed";
    EXPECT_EQ(ReadFile(flash), chip);
    const json rec = json::parse(ReadFile(record));
    EXPECT_EQ(rec["failed_command"], "verify");
    EXPECT_EQ(rec["result_text"], "Verify FAIL: nothing to compare, the image holds no data");
  }
}

TEST(CliVerify, LeavesTheBufferItsPageCountAndChecksumAsLoaded) {
  CliDir dir;
  const std::vector<uint8_t> image = Pattern(10 * kPage);
  WriteFile(dir.WorkDir() / "fw.hex", IntelHex(image));
  const fs::path flash = dir.Root() / "flash.bin";
  WriteFile(flash, FlashWith(image));
  const std::string port = "sim:flash=" + flash.string();

  ASSERT_EQ(
      dir.Run({"--port", port, "load", "fw.hex", "--mcu", "4", "save", "before.hex", "report"})
          .status,
      0);
  const std::string before = ReadFile(dir.WorkDir() / "CheckSum.txt");
  const ProcessResult r = dir.Run(
      {"--port", port, "load", "fw.hex", "--mcu", "4", "verify", "save", "after.hex", "report"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir.WorkDir() / "after.hex"), ReadFile(dir.WorkDir() / "before.hex"));
  EXPECT_EQ(ReadFile(dir.WorkDir() / "CheckSum.txt"), before);
  EXPECT_NE(before.find("CheckSum:" + Hex4(Sum(FlashWith(image)))), std::string::npos) << before;
}

std::vector<json> Records(const fs::path& file) {
  std::vector<json> records;
  for (const std::string& line : ProcessResult::Lines(ReadFile(file)))
    records.push_back(json::parse(line));
  return records;
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST(CliRecord, AppendsOneLineAboutEachRunWhateverItsEnd) {
  CliDir dir;
  const std::vector<uint8_t> image = Pattern(10 * kPage);
  const fs::path fw = dir.WorkDir() / "fw.hex";
  WriteFile(fw, IntelHex(image));
  // 2026-03-01 09:30:00 UTC, seen from UTC+3.
  const std::time_t fileTime = 1772357400;
  fs::last_write_time(
      fw, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(fileTime)));
  const fs::path flash = dir.Root() / "flash.bin";
  const fs::path record = dir.Root() / "runs.jsonl";
  const std::map<std::string, std::string> env = {{"TZ", "XYZ-3"}};
  const std::string hexSum = FillChecksumOf(image, 10);
  // A four-bank set of which only the first bank is there.
  const fs::path bank = dir.WorkDir() / "set.h01";
  WriteFile(bank, IntelHex(Pattern(3 * kPage)));
  fs::last_write_time(bank, std::chrono::file_clock::from_sys(
                                std::chrono::system_clock::from_time_t(fileTime - 3600)));

  struct Run {
    std::vector<std::string> args;
    int status;
  };
  const Run runs[] = {
      {{"--record", "../runs.jsonl", "--port", "sim:flash=" + flash.string(), "load", "fw.hex",
        "--mcu", "4", "auto", "verify", "read"},
       0},
      {{"--port", "sim:fault=corrupt-read:2:2", "load", "fw.hex", "auto", "--record",
        record.string()},
       4},
      {{"--port", "sim:fault=unknown-id", "--record", record.string(), "isp-on"}, 1},
      {{"--port", "sim:pages=999", "--record", record.string(), "mcus"}, 2},
      // Neither --port nor TARNQUILL_PORT: the default port, which this
      // machine need not have.
      {{"--record", record.string(), "mcus"}, 0},
      {{"--record", record.string(), "--port", "sim:id=0x3B71,pages=256", "load", "set.h02",
        "auto"},
       0},
  };
  std::string firstLine;
  for (const auto& run : runs) {
    const ProcessResult r = dir.Run(run.args, env);
    EXPECT_EQ(r.status, run.status) << r.out << r.err;
    if (firstLine.empty()) firstLine = ReadFile(record);
  }
  // Earlier records stay as they were written.
  EXPECT_EQ(ReadFile(record).substr(0, firstLine.size()), firstLine);

  const std::vector<json> records = Records(record);
  ASSERT_EQ(records.size(), 6u);
  const std::regex isoTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+03:00)");
  for (const json& rec : records) {
    EXPECT_TRUE(std::regex_match(rec["time"].get<std::string>(), isoTime)) << rec["time"];
    EXPECT_EQ(rec["host"], HostName());
    EXPECT_GE(rec["seconds"].get<double>(), 0.0);
  }

  const json& ok = records[0];
  EXPECT_EQ(ok["port"], "sim:flash=" + flash.string());
  EXPECT_EQ(ok["args"], json(runs[0].args));
  EXPECT_EQ(ok["image"], json({{"path", fw.string()},
                               {"size", fs::file_size(fw)},
                               {"kind", "hex"},
                               {"time", "2026-03-01T12:30:00+03:00"},
                               {"banks", nullptr}}));
  EXPECT_EQ(ok["image_checksum"], hexSum);
  EXPECT_EQ(ok["fill_checksum"], FillChecksumOf(image, 128));
  EXPECT_EQ(ok["model"], json({{"number", 4}, {"name", "KV230"}, {"pages", 128}}));
  EXPECT_EQ(ok["chip_id"], "0x3B2E");
  EXPECT_EQ(ok["mcu"], json({{"row", 4}, {"name", "KV230"}, {"pages", 128}}));
  EXPECT_EQ(ok["pages_written"], 10);
  EXPECT_EQ(ok["pages_verified"], 10);
  EXPECT_EQ(ok["pages_differing"], 0);
  EXPECT_EQ(ok["device_checksum"], FillChecksumOf(image, 128));
  EXPECT_EQ(ok["result"], 0);
  EXPECT_EQ(ok["result_text"], "OK");
  EXPECT_TRUE(ok["failed_command"].is_null());

  const json& compare = records[1];
  EXPECT_EQ(compare["image_checksum"], hexSum);
  EXPECT_TRUE(compare["fill_checksum"].is_null());
  EXPECT_TRUE(compare["model"].is_null());
  EXPECT_EQ(compare["pages_written"], 2);  // pages 0 and 1; page 2 failed both attempts
  // Auto's Program compares every page it writes.
  EXPECT_EQ(compare["pages_verified"], 2);
  EXPECT_EQ(compare["pages_differing"], 1);
  EXPECT_TRUE(compare["device_checksum"].is_null());
  EXPECT_EQ(compare["result"], 4);
  EXPECT_EQ(compare["result_text"], "Compare Fail!!!");
  EXPECT_EQ(compare["failed_command"], "auto");

  const json& unknown = records[2];
  EXPECT_TRUE(unknown["image"].is_null());
  EXPECT_EQ(unknown["chip_id"], "0x1234");
  EXPECT_TRUE(unknown["mcu"].is_null());
  EXPECT_EQ(unknown["result"], 1);
  EXPECT_EQ(unknown["result_text"], "Can't enter ISP mode!");
  EXPECT_EQ(unknown["failed_command"], "isp-on");

  const json& port = records[3];
  EXPECT_EQ(port["port"], "sim:pages=999");
  EXPECT_TRUE(port["chip_id"].is_null());
  EXPECT_EQ(port["result"], 2);
  EXPECT_EQ(port["result_text"].get<std::string>().rfind("--port: sim: pages=999", 0), 0u)
      << port["result_text"];
  EXPECT_TRUE(port["failed_command"].is_null());

  EXPECT_EQ(records[4]["port"], "/dev/parport0");

  const json& set = records[5];
  EXPECT_EQ(set["image"]["kind"], "bank");
  EXPECT_EQ(set["image"]["path"], (dir.WorkDir() / "set.hex").string());
  EXPECT_EQ(set["image"]["banks"], json::array({{{"path", bank.string()},
                                                 {"size", fs::file_size(bank)},
                                                 {"time", "2026-03-01T11:30:00+03:00"}}}));
  EXPECT_EQ(set["pages_written"], 3);
  EXPECT_EQ(set["pages_verified"], 3);
  EXPECT_EQ(set["pages_differing"], 0);
  EXPECT_EQ(set["result"], 0);
}

// The local time zone for one test, put back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// In-process with the virtual clock and a host name of the test's choosing,
// the whole line is known in advance.
TEST(CliRecord, TheLineIsFixedByTheClockAndHostSeams) {
  CliDir dir;
  const std::string record = (dir.Root() / "runs.jsonl").string();
  const ScopedTimeZone zone("XYZ+2");  // two hours behind UTC
  VirtualClock clock;                  // 2023-11-14 22:13:20 UTC
  std::ostringstream out, err;
  std::istringstream in;
  auto run = [&](const std::vector<std::string>& args) {
    return RunCli(args, dir.WorkDir().string(), {out, err, in, false, false},
                  CliHost{clock, dir.BinDir().string(), "bench-7", {}});
  };

  // A command line refused before anything runs leaves no record.
  ASSERT_EQ(run({"--port", "sim", "--record", record, "mcus", "isp-off"}), 2);
  EXPECT_FALSE(fs::exists(record));

  ASSERT_EQ(run({"--port", "sim", "--record", record, "mcus"}), 0) << err.str();
  EXPECT_EQ(ReadFile(record),
            R"({"time":"2023-11-14T20:13:20-02:00","host":"bench-7","port":"sim",)"
            R"("args":["--port","sim","--record",")" +
                record +
                R"(","mcus"],"image":null,"image_checksum":null,"fill_checksum":null,)"
                R"("model":null,"chip_id":null,"mcu":null,"pages_written":null,)"
                R"("pages_verified":null,"pages_differing":null,"device_checksum":null,)"
                R"("result":0,"result_text":"OK","failed_command":null,"seconds":0.0})"
                "\n");
}

TEST(CliRecord, RunsOnTwoPortsAppendingAtOnceKeepEveryRecordWhole) {
  CliDir first, second;
  const fs::path record = first.Root() / "runs.jsonl";
  constexpr int kRunsEach = 6;
  // A long argument makes each record larger than a stdio buffer, so a
  // writer that flushed in pieces would let records mix.
  const std::string company(10000, 'c');
  auto runMany = [&](const CliDir& dir, const std::string& port) {
    for (int i = 0; i < kRunsEach; ++i)
      dir.Run(
          {"--record", record.string(), "--port", port, "mcus", "report", "--company", company});
  };
  std::thread a(runMany, std::cref(first), "sim:id=0x3B2E");
  std::thread b(runMany, std::cref(second), "sim:id=0x3B5C");
  a.join();
  b.join();

  const std::vector<json> records = Records(record);  // throws on a mixed line
  ASSERT_EQ(records.size(), 2u * kRunsEach);
  int onFirst = 0;
  for (const json& rec : records) {
    EXPECT_EQ(rec["result"], 0);
    EXPECT_EQ(rec["args"].back(), company);
    onFirst += rec["port"] == "sim:id=0x3B2E";
  }
  EXPECT_EQ(onFirst, kRunsEach);
}

// A record that does not fit (a full disk, a file size limit) fails its
// run and leaves nothing of itself behind: the file keeps whole records
// only, also while runs on two ports append at once.
TEST(CliRecord, ARecordThatCannotBeWrittenWholeLeavesNoPartOfIt) {
  CliDir first, second;
  const fs::path record = first.Root() / "runs.jsonl";
  ASSERT_EQ(first.Run({"--record", record.string(), "--port", "sim", "mcus"}).status, 0);
  const std::string before = ReadFile(record);

  first.LimitFileSize(before.size() + before.size() / 2);
  const ProcessResult cut = first.Run({"--record", record.string(), "--port", "sim", "mcus"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.ErrLines().back(), "error: --record " + record.string() + ": File too large");
  EXPECT_EQ(ReadFile(record), before);

  // Room for a few more records: the runs that find it full fail, and
  // every line left is whole.
  constexpr int kRunsEach = 5;
  int passed = 0;
  std::mutex lock;
  auto runMany = [&](CliDir& dir, const std::string& port) {
    dir.LimitFileSize(before.size() * 4);
    for (int i = 0; i < kRunsEach; ++i) {
      const int status = dir.Run({"--record", record.string(), "--port", port, "mcus"}).status;
      EXPECT_TRUE(status == 0 || status == 1) << status;
      const std::lock_guard<std::mutex> hold(lock);
      passed += status == 0;
    }
  };
  std::thread a(runMany, std::ref(first), "sim:id=0x3B2E");
  std::thread b(runMany, std::ref(second), "sim:id=0x3B5C");
  a.join();
  b.join();
  const std::string after = ReadFile(record);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.back(), '\n');
  EXPECT_EQ(Records(record).size(), 1u + static_cast<size_t>(passed));  // throws on a cut line
  EXPECT_LT(passed, 2 * kRunsEach);
}

TEST(CliRecord, ARecordFileOrTerminalProblemIsNeverAPass) {
  CliDir dir;
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--record", (dir.Root() / "no-such-dir" / "r.jsonl").string(), "--port", "sim", "mcus"},
       "usage error: --record: cannot open " + (dir.Root() / "no-such-dir" / "r.jsonl").string() +
           ": No such file or directory"},
      {{"--repeat", "--port", "sim", "mcus"},
       "usage error: --repeat needs a terminal: it waits for Enter between runs"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = dir.Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.ErrLines().empty());
    EXPECT_EQ(r.ErrLines()[0], c.error);
  }

  // A run whose record cannot be written leaves no trace of the board: it
  // does not pass.
  const ProcessResult full = dir.Run({"--record", "/dev/full", "--port", "sim", "mcus"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "error: --record /dev/full: No space left on device\n");
}

// The program on a pseudo-terminal, as a technician at the bench has it.
class Terminal {
 public:
  // ignoreInterrupt: started as a launcher that ignores SIGINT starts it.
  Terminal(const CliDir& dir, const std::vector<std::string>& args, bool ignoreInterrupt = false) {
    std::vector<std::string> argStrings = dir.Command(args);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : argStrings) argv.push_back(a.data());
      argv.push_back(nullptr);
      unsetenv("TARNQUILL_PORT");
      if (chdir(dir.WorkDir().c_str()) != 0) _exit(127);
      if (ignoreInterrupt) signal(SIGINT, SIG_IGN);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && status_ < -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until `text` has appeared `count` times in all output so far.
  // The limit only guards against a hang; the work itself takes moments.
  bool WaitFor(const std::string& text, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count(text) < count) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(1000))
        return Count(text) >= count;
    }
    return true;
  }
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("pty write failed");
  }
  // Reads to the end and returns the exit status.
  int Finish() {
    while (ReadSome(60000)) {
    }
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return status_;
  }
  const std::string& Output() const { return output_; }
  void Signal(int number) const { kill(pid_, number); }

 private:
  int Count(const std::string& text) const {
    int n = 0;
    for (size_t at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1))
      ++n;
    return n;
  }
  bool ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO once the program has closed its side
    output_.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -2;
  std::string output_;
};

const std::string kPrompt = "Enter: next run, q Enter: stop > ";

TEST(CliRepeat, RunsAgainOnEnterWithTheFileAsItIsNowAndKeepsATally) {
  CliDir dir;
  const fs::path fw = dir.WorkDir() / "fw.hex";
  WriteFile(fw, IntelHex(Pattern(10 * kPage)));
  const fs::path record = dir.Root() / "runs.jsonl";
  Terminal term(dir, {"--repeat", "--record", record.string(), "--port",
                      "sim:flash=" + (dir.Root() / "flash.bin").string(), "load", "fw.hex", "--mcu",
                      "4", "auto", "verify"});

  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  EXPECT_NE(term.Output().find("Verify OK: 10 pages"), std::string::npos) << term.Output();
  EXPECT_NE(term.Output().find("PASS #1 "), std::string::npos) << term.Output();
  fs::remove(fw);  // the next board meets a missing image
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor(kPrompt, 2)) << term.Output();
  EXPECT_NE(term.Output().find("FAIL #2 Open file fail.  (1 passed, 1 failed)"), std::string::npos)
      << term.Output();
  WriteFile(fw, IntelHex(Pattern(12 * kPage)));  // rebuilt, two pages longer
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor(kPrompt, 3)) << term.Output();
  EXPECT_NE(term.Output().find("Verify OK: 12 pages"), std::string::npos) << term.Output();
  EXPECT_NE(term.Output().find("  (2 passed, 1 failed)"), std::string::npos) << term.Output();
  term.Type("q\r");
  EXPECT_EQ(term.Finish(), 1) << term.Output();
  EXPECT_NE(term.Output().find("Total: 3 runs, 2 passed, 1 failed"), std::string::npos)
      << term.Output();
  // Each run starts as a new invocation would, start-up lines included.
  size_t startups = 0;
  for (size_t at = term.Output().find("Kelvane Tarnquill V2.3"); at != std::string::npos;
       at = term.Output().find("Kelvane Tarnquill V2.3", at + 1))
    ++startups;
  EXPECT_EQ(startups, 3u);

  const std::vector<json> records = Records(record);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["result"], 0);
  EXPECT_EQ(records[0]["pages_written"], 10);
  EXPECT_EQ(records[1]["result"], 1);
  EXPECT_EQ(records[1]["failed_command"], "load");
  EXPECT_EQ(records[1]["result_text"], "Open file fail.");
  EXPECT_EQ(records[2]["result"], 0);
  EXPECT_EQ(records[2]["image"]["size"], fs::file_size(fw));
  EXPECT_EQ(records[2]["pages_verified"], 12);
}

// An Enter pressed while a board is still being programmed must not start
// the next run by itself: the same board would be programmed and counted
// twice. The slow chip erase keeps the run going while the key comes.
TEST(CliRepeat, AnEnterTypedDuringARunIsDiscarded) {
  CliDir dir;
  WriteFile(dir.WorkDir() / "fw.hex", IntelHex(Pattern(4 * kPage)));
  Terminal term(dir, {"--repeat", "--port", "sim:erase-ms=400,page-ms=100", "load", "fw.hex",
                      "--mcu", "4", "auto"});
  ASSERT_TRUE(term.WaitFor("ISP ON")) << term.Output();
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Type("q\r");
  EXPECT_EQ(term.Finish(), 0) << term.Output();
  EXPECT_NE(term.Output().find("Total: 1 run, 1 passed, 0 failed"), std::string::npos)
      << term.Output();
}

TEST(CliRepeat, QCtrlDAndCtrlCBetweenRunsEndWithTheTally) {
  const struct {
    const char* name;
    std::string keys;
  } endings[] = {{"q", "q\r"}, {"Ctrl-D", "\x04"}, {"Ctrl-C", "\x03"}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    CliDir dir;
    Terminal term(dir, {"--repeat", "--port", "sim", "mcus"});
    ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
    term.Type(ending.keys);
    EXPECT_EQ(term.Finish(), 0) << term.Output();
    EXPECT_NE(term.Output().find("PASS #1 "), std::string::npos) << term.Output();
    EXPECT_NE(term.Output().find("Total: 1 run, 1 passed, 0 failed"), std::string::npos)
        << term.Output();
  }
}

// A program started with SIGINT ignored (by a launcher, or a shell script
// that traps it) keeps it ignored during its runs: the wait between runs
// must not leave the signal's default action behind, which would end a
// later run half way through a board.
TEST(CliRepeat, AnInterruptIgnoredByTheLauncherStaysIgnoredDuringLaterRuns) {
  CliDir dir;
  // One page over the 120 of the chip with ID 0x55AA: each run stops at the
  // size question, so the signal surely comes while a run is under way.
  WriteFile(dir.WorkDir() / "fw.hex", IntelHex(Pattern(121 * kPage)));
  Terminal term(dir, {"--repeat", "--port", "sim:id=21930", "load", "fw.hex", "auto"}, true);
  const std::string question = "Code size over Max size!! Write anyway?";
  ASSERT_TRUE(term.WaitFor(question)) << term.Output();
  term.Type("n\r");
  ASSERT_TRUE(term.WaitFor(kPrompt)) << term.Output();
  term.Type("\r");
  ASSERT_TRUE(term.WaitFor(question, 2)) << term.Output();
  term.Signal(SIGINT);
  term.Type("n\r");
  ASSERT_TRUE(term.WaitFor(kPrompt, 2)) << term.Output();
  EXPECT_NE(term.Output().find("FAIL #2 "), std::string::npos) << term.Output();
  term.Type("q\r");
  EXPECT_EQ(term.Finish(), 1) << term.Output();
  EXPECT_NE(term.Output().find("Total: 2 runs, 0 passed, 2 failed"), std::string::npos)
      << term.Output();
}

}  // namespace
}  // namespace tq::cli::test
