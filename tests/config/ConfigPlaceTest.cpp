// SPDX-License-Identifier: GPL-2.0-or-later
// Where the settings file lives: the program's own folder found with and
// without /proc, the choice between that folder and the user's
// configuration folder, and the two ways of writing that follow from it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "config/ConfigFile.h"
#include "config/ConfigPlace.h"
#include "config/HardwareGuide.h"
#include "tests/config/TempDir.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

std::string Canonical(const std::string& path) {
  return FileProbes::System().canonical(path);
}

// A folder with a program file in bin/, a plain file beside it and a link
// to the program from another folder.
class ProgramTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = Canonical(tmp_.path()) + "/";
    fs::create_directories(root_ + "bin");
    fs::create_directories(root_ + "links");
    WriteBytes(root_ + "bin/tq", "#!/bin/sh\n");
    ::chmod((root_ + "bin/tq").c_str(), 0755);
    WriteBytes(root_ + "bin/notes", "not a program");
    ::chmod((root_ + "bin/notes").c_str(), 0644);
    fs::create_symlink("../bin/tq", root_ + "links/tq");
  }
  // Started without /proc: only what exec was given is known.
  StartSurroundings Started(std::string execPath, std::string argv0, std::string startDir) const {
    StartSurroundings s;
    s.execPath = std::move(execPath);
    s.argv0 = std::move(argv0);
    s.startDir = std::move(startDir);
    s.probes = FileProbes::System();
    return s;
  }
  TempDir tmp_;
  std::string root_;
};

struct StartCase {
  const char* what;
  const char* execPath;  // relative to the tree when it starts with "@"
  const char* argv0;
  const char* startDir;  // relative to the tree; nullptr: unknown
  const char* expected;  // the folder, relative to the tree; nullptr: no folder
};

std::string InTree(const std::string& root, const char* text) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    if (*c == '@')
      out += root;
    else
      out += *c;
  }
  return out;
}

TEST_F(ProgramTree, WithoutProcTheFolderComesFromHowTheProgramWasStarted) {
  const StartCase cases[] = {
      {"the path exec was given", "@bin/tq", "anything", "", "bin/"},
      {"a relative path against the start folder", "", "./bin/tq", "", "bin/"},
      {"the path is cleaned up", "", "bin/../bin/./tq", "", "bin/"},
      {"a link leads to the program's real folder", "", "links/tq", "", "bin/"},
      {"what exec was given counts before a name made up by the caller", "@bin/tq", "sh", "",
       "bin/"},
      {"a file that is no program is passed over", "", "bin/notes", "", nullptr},
      {"a bare name alone leads nowhere", "", "tq", "bin", nullptr},
      {"a relative path without a known start folder", "", "./bin/tq", nullptr, nullptr},
      {"nothing to go by", "", "", "", nullptr},
  };
  for (const StartCase& c : cases) {
    const StartSurroundings s =
        Started(InTree(root_, c.execPath), c.argv0, c.startDir ? root_ + c.startDir : std::string());
    std::string error;
    const std::string dir = ProgramDirectory(s, error);
    if (c.expected) {
      EXPECT_EQ(dir, root_ + c.expected) << c.what;
      EXPECT_EQ(error, "") << c.what;
    } else {
      EXPECT_EQ(dir, "") << c.what;
      EXPECT_NE(error.find("start the program by its full path"), std::string::npos)
          << c.what << ": " << error;
    }
  }
}

TEST(ProgramDirectory, TheKernelsLinkComesFirst) {
  StartSurroundings s;
  s.exeLink = "/opt/tq/bin/tarnquill";
  s.argv0 = "elsewhere/tarnquill";
  std::string error;
  EXPECT_EQ(ProgramDirectory(s, error), "/opt/tq/bin/");
}

// This very test program, once as the system shows it and once as if /proc
// were not there.
TEST(ProgramDirectory, ThisProcessWithAndWithoutProc) {
  StartSurroundings s = StartSurroundings::OfThisProcess(nullptr);
  std::string error;
  const std::string dir = ProgramDirectory(s, error);
  ASSERT_FALSE(dir.empty()) << error;
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(fs::exists(dir + "config_tests"));
  s.exeLink.clear();
  EXPECT_EQ(ProgramDirectory(s, error), dir) << error;
}

struct PlaceCase {
  const char* what;
  std::set<std::string> writable;  // paths the probe calls writable
  std::optional<std::string> configHome;
  std::string home;
  std::string directory;  // "" when no place can be found
  bool createFolder;
};

TEST(ConfigPlace, TheProgramsFolderWhenItMayBeWrittenElseTheUsersFolder) {
  const std::string dir = "/opt/tq/";
  const std::string ini = dir + "tarnquil.ini";
  const std::string user = "/home/ann/.config/tarnquill/";
  const std::string srv = "/srv/cfg/tarnquill/";
  const std::optional<std::string> unset;
  // clang-format off
  const PlaceCase cases[] = {
      {"a writable folder",                         {dir}, "/x",       "/home/ann",  dir,  false},
      {"a writable folder, a read-only file",       {dir}, unset,      "/home/ann",  dir,  false},
      {"a writable file in a read-only folder",     {ini}, "/x",       "/home/ann",  dir,  false},
      {"a read-only folder, XDG_CONFIG_HOME set",   {},    "/srv/cfg", "/home/ann",  srv,  true},
      {"XDG_CONFIG_HOME with a trailing slash",     {},    "/srv/cfg/", "/home/ann", srv,  true},
      {"XDG_CONFIG_HOME empty",                     {},    "",         "/home/ann",  user, true},
      {"XDG_CONFIG_HOME unset",                     {},    unset,      "/home/ann",  user, true},
      {"XDG_CONFIG_HOME relative counts as unset",  {},    "cfg",      "/home/ann/", user, true},
      {"a read-only file in a read-only folder",    {},    unset,      "/home/ann",  user, true},
      {"no home to go by",                          {},    unset,      "",           "",   false},
      {"a relative home is no home",                {},    "",         "ann",        "",   false},
  };
  // clang-format on
  for (const PlaceCase& c : cases) {
    StartSurroundings s;
    s.exeLink = dir + "tarnquill";
    s.configHome = c.configHome;
    s.home = c.home;
    s.probes.canWrite = [&c](const std::string& path) { return c.writable.count(path) > 0; };
    std::string error;
    const ConfigPlace place = PlaceConfigFile(s, error);
    EXPECT_EQ(place.directory, c.directory) << c.what;
    if (c.directory.empty()) {
      EXPECT_NE(error.find("neither XDG_CONFIG_HOME nor HOME"), std::string::npos) << c.what;
      continue;
    }
    EXPECT_EQ(error, "") << c.what;
    EXPECT_EQ(place.programDir, dir) << c.what;
    EXPECT_EQ(place.createFolder, c.createFolder) << c.what;
    EXPECT_EQ(place.homeDir, c.createFolder ? "/home/ann/" : "") << c.what;
  }
}

// Even where it may be written (root), the system's own tree never gets a
// settings file: a package's removal would leave it behind.
TEST(ConfigPlace, ProgramsUnderUsrKeepTheirSettingsInTheUsersFolder) {
  for (const std::string dir : {"/usr/bin/", "/usr/local/bin/"}) {
    StartSurroundings s;
    s.exeLink = dir + "tarnquill-cli";
    s.home = "/root";
    s.probes.canWrite = [](const std::string&) { return true; };
    std::string error;
    const ConfigPlace place = PlaceConfigFile(s, error);
    EXPECT_EQ(place.directory, "/root/.config/tarnquill/") << dir;
    EXPECT_EQ(place.programDir, dir);
    EXPECT_TRUE(place.createFolder) << dir;
  }
}

TEST(ConfigPlace, NoProgramFolderNoPlace) {
  StartSurroundings s;
  s.argv0 = "tq";
  s.home = "/home/ann";
  s.probes = FileProbes::System();
  std::string error;
  EXPECT_EQ(PlaceConfigFile(s, error).directory, "");
  EXPECT_NE(error.find("/proc/self/exe cannot be read"), std::string::npos) << error;
}

// The user's folder is made on the first write, private to the user, and a
// repair stores the user's home as PATH: the program's folder (/usr/bin)
// holds no firmware to open.
TEST(ConfigPlace, TheUsersFolderIsMadeOnFirstWrite) {
  TempDir tmp;
  ConfigPlace place;
  place.programDir = "/usr/bin/";
  place.directory = tmp.path() + "home/.config/tarnquill/";
  place.createFolder = true;
  place.homeDir = tmp.path() + "home/";
  ConfigFile config(place);
  EXPECT_EQ(config.Path(), tmp.path() + "home/.config/tarnquill/tarnquil.ini");
  EXPECT_FALSE(fs::exists(tmp.path() + "home"));
  EXPECT_EQ(config.ReadString("INFORMATION", "PATH", "none"), "none");
  EXPECT_FALSE(fs::exists(tmp.path() + "home")) << "a read makes no folder";

  CheckAndRepair(config);
  EXPECT_EQ(ReadPath(config), tmp.path() + "home/");
  for (const char* folder : {"home", "home/.config", "home/.config/tarnquill"}) {
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() + folder).c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

// Messages send the user to the hardware guide where it is, from wherever
// the program runs.
TEST(HardwareGuide, IsNamedWhereItIsFromWhereTheProgramRuns) {
  const struct {
    const char* what;
    const char* programDir;
    std::set<std::string> files;
    const char* guide;
  } cases[] = {
      {"the package", "/usr/bin/", {"/usr/share/doc/tarnquill/hardware.md"},
       "/usr/share/doc/tarnquill/hardware.md"},
      {"installed under a prefix of one's own", "/home/ann/.local/bin/",
       {"/home/ann/.local/share/doc/tarnquill/hardware.md", "/home/ann/src/tq/docs/hardware.md"},
       "/home/ann/.local/share/doc/tarnquill/hardware.md"},
      {"a build tree in the sources", "/home/ann/src/tq/build/cli/",
       {"/home/ann/src/tq/docs/hardware.md"}, "/home/ann/src/tq/docs/hardware.md"},
      {"a copy on its own", "/media/stick/", {}, "docs/hardware.md"},
      {"the package with its documents left out", "/usr/bin/", {}, "docs/hardware.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HardwareGuidePath(c.programDir,
                                [&c](const std::string& path) { return c.files.count(path) > 0; }),
              c.guide)
        << c.what;
  }
  // The file system answers for the sources this test was built from.
  if (const char* source = std::getenv("TQ_SOURCE_DIR")) {
    EXPECT_EQ(HardwareGuidePath(std::string(source) + "/build/cli/"),
              std::string(source) + "/docs/hardware.md");
  }
}

}  // namespace
}  // namespace tq
