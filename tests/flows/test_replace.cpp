// SPDX-License-Identifier: GPL-2.0-or-later
// Writing the settings file and the checksum report follows the rules a
// plain write of the file would: one table of cases (the file's mode, its
// folder, a symbolic link, a second hard link, its owner) run against both
// files. Each write is made by an ordinary user in a child process: the
// tests may run as root, who passes every permission check.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "config/ConfigFile.h"
#include "core/AtomicFile.h"
#include "core/Clock.h"
#include "flows/CheckSumReport.h"
#include "image/CodeBuffer.h"
#include "tests/support/RecordingWindow.h"

namespace tq::test {
namespace {

namespace fs = std::filesystem;

// Run as root, the writes are made as "nobody"; otherwise as whoever runs
// the tests.
constexpr uid_t kNobody = 65534;
bool AsRoot() { return ::geteuid() == 0; }

// Runs `write` in a child process as the ordinary user and returns what it
// returned.
std::string AsUser(const std::function<std::string()>& write) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (AsRoot() && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                     ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(2);
    std::string result;
    try {
      result = write();
    } catch (const std::exception& e) {
      result = std::string("exception: ") + e.what();
    }
    WriteAll(fds[1], result);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the writer did not run";
  return result;
}

std::string TextOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// The two files, each written as its command writes it. The result is "ok"
// or what the user was told.
struct FileKind {
  const char* name;
  const char* fileName;
  std::string oldContent;
  std::string newStart;  // how the new content begins
  std::string failure;   // what a refused write tells; {path} stands for the file's path
  std::function<std::string(const fs::path& folder, const fs::path& spare)> write;
};

const FileKind kFiles[] = {
    {"settings file", ConfigFile::kFileName, "[INFORMATION]\nCOMPANY=Old\n",
     "[INFORMATION]\nCOMPANY=New\n", "Unable to write to {path}",
     [](const fs::path& folder, const fs::path&) -> std::string {
       ConfigFile config(folder.string());
       try {
         config.WriteString("INFORMATION", "COMPANY", "New");
       } catch (const ConfigWriteError& e) {
         return e.what();
       }
       return "ok";
     }},
    {"checksum report", CheckSumReport::kReportFileName, "Company Name:Old\r\n",
     "Company Name:New\r\n", "error:Creat File fail!",
     [](const fs::path& folder, const fs::path& spare) -> std::string {
       if (::chdir(folder.c_str()) != 0) return "chdir failed";
       auto buffer = std::make_unique<CodeBuffer>();
       ConfigFile config(spare.string());  // COMPANY goes to a settings file of its own
       RecordingWindow win;
       VirtualClock clock;
       CheckSumReport(*buffer, config, win, clock).Button1Click("New");
       if (win.events == std::vector<std::string>{"info:CheckSum.txt created."}) return "ok";
       std::string told;
       for (const std::string& e : win.events) told += e;
       return told;
     }},
};

enum class Entry { kFile, kNothing, kLink, kDanglingLink };
enum class Outcome {
  kReplaced,  // a new file in the old one's place
  kInPlace,   // the same file, new content
  kMade,      // a new file where there was none
  kRefused,   // as a plain write: nothing changed, the user told
};

struct ReplaceCase {
  const char* name;
  Entry entry;          // what stands under the file's name
  mode_t mode;          // of the file written, when there is one
  bool folderWritable;  // the folder of the file written (a link's target)
  bool hardLink;        // the file has a second name
  bool otherOwner;      // the file is root's, open for all to write
  Outcome outcome;
};

// clang-format off
const ReplaceCase kCases[] = {
    {"a file in a writable folder",            Entry::kFile,         0644, true,  false, false, Outcome::kReplaced},
    {"a read-only file in a writable folder",  Entry::kFile,         0444, true,  false, false, Outcome::kRefused},
    {"a file in a read-only folder",           Entry::kFile,         0644, false, false, false, Outcome::kInPlace},
    {"a read-only file in a read-only folder", Entry::kFile,         0444, false, false, false, Outcome::kRefused},
    {"no file in a writable folder",           Entry::kNothing,      0,    true,  false, false, Outcome::kMade},
    {"no file in a read-only folder",          Entry::kNothing,      0,    false, false, false, Outcome::kRefused},
    {"a link to a file in a writable folder",  Entry::kLink,         0644, true,  false, false, Outcome::kReplaced},
    {"a link to a file in a read-only folder", Entry::kLink,         0644, false, false, false, Outcome::kInPlace},
    {"a link to a read-only file",             Entry::kLink,         0444, true,  false, false, Outcome::kRefused},
    {"a dangling link",                        Entry::kDanglingLink, 0,    true,  false, false, Outcome::kMade},
    {"a dangling link into no folder",         Entry::kDanglingLink, 0,    false, false, false, Outcome::kRefused},
    {"a file with a second hard link",         Entry::kFile,         0644, true,  true,  false, Outcome::kInPlace},
    {"another user's file open to all",        Entry::kFile,         0666, true,  false, true,  Outcome::kInPlace},
};
// clang-format on

class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tq-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    // Read-only folders would keep an ordinary user from removing them.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    fs::remove_all(root_, ec);
  }

  // Everything under the root belongs to the writing user.
  void GiveToUser() {
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    if (!AsRoot()) return;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
    ASSERT_EQ(::lchown(root_.c_str(), kNobody, kNobody), 0);
  }

  fs::path root_;
};

TEST_F(ReplaceTest, ReplacingAFileKeepsTheRulesOfWritingIt) {
  for (const FileKind& kind : kFiles) {
    for (const ReplaceCase& c : kCases) {
      SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
      if (c.otherOwner && !AsRoot()) continue;  // only root can give a file away
      TearDown();
      SetUp();
      // place/NAME is the name written; a link there points into real/.
      const fs::path place = root_ / "place";
      const fs::path real = root_ / "real";
      const fs::path spare = root_ / "spare";
      for (const fs::path& folder : {place, real, spare}) fs::create_directory(folder);
      const fs::path name = place / kind.fileName;
      const bool linked = c.entry == Entry::kLink || c.entry == Entry::kDanglingLink;
      const bool intoNoFolder = c.entry == Entry::kDanglingLink && !c.folderWritable;
      const fs::path file = !linked ? name : intoNoFolder ? root_ / "gone" / "target" : real / "target";
      if (linked) fs::create_symlink(fs::relative(file, place), name);
      const bool hadFile = c.entry == Entry::kFile || c.entry == Entry::kLink;
      const fs::path second = file.parent_path() / "second-name";
      if (hadFile) {
        std::ofstream(file, std::ios::binary) << kind.oldContent;
        if (c.hardLink) fs::create_hard_link(file, second);
      }
      GiveToUser();
      if (hadFile) {
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.otherOwner) {
          ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
        }
      }
      const fs::path folder = file.parent_path();
      if (!c.folderWritable && !intoNoFolder) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
      }
      struct stat before {};
      if (hadFile) {
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
      }
      const std::set<std::string> entries = Entries(folder);

      const std::string told = AsUser([&] { return kind.write(place, spare); });

      if (c.outcome == Outcome::kRefused) {
        std::string failure = kind.failure;
        if (const size_t at = failure.find("{path}"); at != std::string::npos)
          failure.replace(at, 6, name.string());
        EXPECT_EQ(told, failure);
        EXPECT_EQ(Entries(folder), entries);
        if (hadFile) {
          EXPECT_EQ(TextOf(file), kind.oldContent);
        }
        EXPECT_FALSE(fs::exists(file) && !hadFile);
        continue;
      }
      EXPECT_EQ(told, "ok");
      EXPECT_EQ(TextOf(file).substr(0, kind.newStart.size()), kind.newStart);
      EXPECT_EQ(fs::is_symlink(name), linked) << "a link stays a link";
      struct stat after {};
      ASSERT_EQ(::stat(file.c_str(), &after), 0);
      std::set<std::string> expected = entries;
      expected.insert(file.filename().string());
      EXPECT_EQ(Entries(folder), expected) << "nothing left beside it";
      if (c.outcome == Outcome::kMade) continue;
      EXPECT_EQ(after.st_ino == before.st_ino, c.outcome == Outcome::kInPlace);
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_gid, before.st_gid);
      if (c.hardLink) {
        EXPECT_EQ(TextOf(second), TextOf(file));
      }
    }
  }
}

}  // namespace
}  // namespace tq::test
