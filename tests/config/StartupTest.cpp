// SPDX-License-Identifier: GPL-2.0-or-later
// The start-up check and repair of tarnquil.ini and the MCU table.
#include <gtest/gtest.h>

#include "config/ConfigFile.h"
#include "tests/config/TempDir.h"

namespace tq {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Tests the start-up check and repair of tarnquil.ini, and the readers that use the file, each run
// against a fresh temporary directory. A test either leaves the directory empty or writes the
// file's exact bytes, then calls CheckAndRepair or a reader, then compares the file byte for byte
// and checks the values read back. LoadMcuTable is checked by comparing its slots with the
// expected rows. Row holds the expected data, RowSection builds the text a repair appends for one
// row, and ExpectSlot compares one loaded slot with one row.
struct Row {
  const char* name;
  uint16_t id;
  uint16_t pages;
};

// The twelve models a repair writes, with the IDs in the decimal form the
// file holds them.
const Row kDefaultRows[] = {
    {"KV200/KV210", 21930, 120},   {"KV200G", 15196, 120},         {"KV200G", 15196, 128},
    {"KV230", 15150, 128},         {"KV240/KV250", 15217, 256},    {"KV250A/240A", 14996, 256},
    {"KV300/310-64K", 15150, 128}, {"KV300/310-128K", 15217, 256}, {"KV320-64K", 15150, 128},
    {"KV320-128K", 15217, 256},    {"KV330-64K", 15150, 128},      {"KV330-128K", 15217, 256},
};

// Builds one appended section exactly: a blank line, the header, then NAME, ID in decimal and
// PAGES. For example, MCU04 with kDefaultRows[3] gives
// "\n[MCU04]\nNAME=KV230\nID=15150\nPAGES=128\n".
std::string RowSection(const char* section, const Row& row) {
  return std::string("\n[") + section + "]\nNAME=" + row.name + "\nID=" + std::to_string(row.id) +
         "\nPAGES=" + std::to_string(row.pages) + "\n";
}

// A loaded slot must be marked in use and carry all three values of the row; `what` names the slot
// in any failure message.
void ExpectSlot(const McuSlot& slot, const Row& row, const std::string& what) {
  EXPECT_EQ(slot.inUse, 1u) << what;
  EXPECT_EQ(slot.name, row.name) << what;
  EXPECT_EQ(slot.id, row.id) << what;
  EXPECT_EQ(slot.pages, row.pages) << what;
}

// With no file at all, the repair writes the whole file, and the default speed of 150 because no
// speed existed.
TEST(Startup, FirstStartCreatesTheFile) {
  TempDir dir;
  ConfigFile config(dir.path());
  const RepairResult r = CheckAndRepair(config);
  EXPECT_TRUE(r.repaired);
  EXPECT_TRUE(r.defaultSpeedWritten);

  // The expected layout has the INFORMATION section first, with PATH set to the directory
  // including its trailing slash, then MCU01 to MCU12 in order.
  std::string expected = "[INFORMATION]\nINI_VER=V1.3\nIIC_SPEED=150\nPATH=" + dir.path() + "\n";
  const char* sections[] = {"MCU01", "MCU02", "MCU03", "MCU04", "MCU05", "MCU06",
                            "MCU07", "MCU08", "MCU09", "MCU10", "MCU11", "MCU12"};
  for (int i = 0; i < 12; ++i) expected += RowSection(sections[i], kDefaultRows[i]);
  EXPECT_EQ(ReadBytes(config.Path()), expected);

  EXPECT_EQ(ReadIicSpeed(config), 150);
  EXPECT_EQ(InformationLine(config), "Information file (tarnquil.ini)  V1.3");
  EXPECT_EQ(ReadPath(config), dir.path());
  McuTable table;
  LoadMcuTable(config, table);
  for (int i = 0; i < 12; ++i) ExpectSlot(table[i], kDefaultRows[i], "slot " + std::to_string(i));
  // Every slot after the twelve defaults stays free.
  for (int i = 12; i < kMcuSlots; ++i) EXPECT_EQ(table[i].inUse, 0u) << "slot " << i;
}

// One start-up case: `speed` is what ReadIicSpeed returns after the check, and the flags are what
// CheckAndRepair reports.
struct RepairCase {
  const char* what;
  const char* before;  // nullptr: no file
  bool repaired;
  bool defaultSpeedWritten;
  int32_t speed;
};

// The cases show the rules of the check. The INI_VER value must equal V1.3 exactly, so v1.3 and
// V1.30 cause a repair. Section and key names match in any case, and spaces around '=' are
// allowed. "$4B" reads as 75. A header with no keys counts as a missing section, so the IIC_SPEED
// under OTHER is ignored. An IIC_SPEED key that is present but empty is kept and reads as 0.
TEST(Startup, RepairCases) {
  const RepairCase cases[] = {
      {"no file", nullptr, true, true, 150},
      {"empty file", "", true, true, 150},
      {"older layout keeps its speed", "[INFORMATION]\nINI_VER=V1.2\nIIC_SPEED=300\n", true, false,
       300},
      {"the version compare counts letter case", "[INFORMATION]\nINI_VER=v1.3\nIIC_SPEED=200\n",
       true, false, 200},
      {"no version", "[INFORMATION]\nIIC_SPEED=75\n", true, false, 75},
      {"a longer version text", "[INFORMATION]\nINI_VER=V1.30\n", true, true, 150},
      {"an information header without keys is no section",
       "[INFORMATION]\n\n[OTHER]\nINI_VER=V1.3\nIIC_SPEED=300\n", true, true, 150},
      {"an empty speed is a speed the repair keeps", "[INFORMATION]\nINI_VER=V1.2\nIIC_SPEED=\n",
       true, false, 0},
      {"current layout", "[information]\nini_ver = V1.3\nIIC_SPEED=$4B\n", false, false, 75},
      {"current layout without a speed", "[INFORMATION]\nINI_VER=V1.3\n", false, false, 0},
  };
  for (const RepairCase& c : cases) {
    TempDir dir;
    ConfigFile config(dir.path());
    // An empty `before` still creates a file, which is what separates "empty file" from "no file".
    if (c.before) WriteBytes(config.Path(), c.before);
    const RepairResult r = CheckAndRepair(config);
    EXPECT_EQ(r.repaired, c.repaired) << c.what;
    EXPECT_EQ(r.defaultSpeedWritten, c.defaultSpeedWritten) << c.what;
    EXPECT_EQ(ReadIicSpeed(config), c.speed) << c.what;
    // When nothing needed repair, even the case and spacing of the original bytes must survive.
    if (!c.repaired) {
      EXPECT_EQ(ReadBytes(config.Path()), c.before) << c.what << ": the file is not touched";
      continue;
    }
    EXPECT_EQ(InformationLine(config), "Information file (tarnquil.ini)  V1.3") << c.what;
    EXPECT_EQ(ReadPath(config), dir.path()) << c.what;
    McuTable table;
    LoadMcuTable(config, table);
    for (int i = 0; i < 12; ++i) ExpectSlot(table[i], kDefaultRows[i], c.what);
    EXPECT_EQ(table[12].inUse, 0u) << c.what;
    // A repaired file needs no second repair.
    const std::string after = ReadBytes(config.Path());
    EXPECT_FALSE(CheckAndRepair(config).repaired) << c.what;
    EXPECT_EQ(ReadBytes(config.Path()), after) << c.what;
  }
}

// A repair rewrites the version, PATH and the twelve default rows, and
// nothing else: the company, extra keys, comments and the user's own models
// stay where they were.
TEST(Startup, RepairTouchesOnlyWhatItWrites) {
  TempDir dir;
  ConfigFile config(dir.path());
  // The file holds a comment line, an old version, extra keys, a wrong MCU02 with an extra key,
  // and a user model MCU13 with a hex ID.
  WriteBytes(config.Path(),
             "; bench 3\n"
             "[INFORMATION]\n"
             "INI_VER=V1.2\n"
             "IIC_SPEED=300\n"
             "PATH=/old/\n"
             "COMPANY=Acme Campany\n"
             "PORT=gpio:sda=17,scl=27\n"
             "[MCU02]\n"
             "NAME=Old\n"
             "ID=1\n"
             "PAGES=2\n"
             "EXTRA=keep\n"
             "[MCU13]\n"
             "NAME=Custom\n"
             "ID=0x1234\n"
             "PAGES=64\n");
  const RepairResult r = CheckAndRepair(config);
  EXPECT_TRUE(r.repaired);
  EXPECT_FALSE(r.defaultSpeedWritten);

  // The version and PATH are replaced in place, on their own lines, and the kept speed stays
  // between them.
  std::string expected =
      "; bench 3\n"
      "[INFORMATION]\n"
      "INI_VER=V1.3\n"
      "IIC_SPEED=300\n"
      "PATH=" +
      dir.path() + "\n";
  // MCU02's three values are overwritten where they stand; its EXTRA key, the other INFORMATION
  // keys and MCU13 stay unchanged.
  expected +=
      "COMPANY=Acme Campany\n"
      "PORT=gpio:sda=17,scl=27\n"
      "[MCU02]\n"
      "NAME=KV200G\n"
      "ID=15196\n"
      "PAGES=120\n"
      "EXTRA=keep\n"
      "[MCU13]\n"
      "NAME=Custom\n"
      "ID=0x1234\n"
      "PAGES=64\n";
  // The missing default sections are appended after everything else, in section order, starting
  // with MCU01.
  expected += RowSection("MCU01", kDefaultRows[0]);
  const char* appended[] = {"MCU03", "MCU04", "MCU05", "MCU06", "MCU07",
                            "MCU08", "MCU09", "MCU10", "MCU11", "MCU12"};
  // The offset of 2 skips row 0, which is MCU01 and appended above, and row 1, which is MCU02 and
  // rewritten in place; so appended[0] = MCU03 pairs with kDefaultRows[2].
  for (int i = 0; i < 10; ++i) expected += RowSection(appended[i], kDefaultRows[i + 2]);
  EXPECT_EQ(ReadBytes(config.Path()), expected);

  EXPECT_EQ(ReadStoredPort(config), "gpio:sda=17,scl=27") << "a bench's stored port survives";

  McuTable table;
  LoadMcuTable(config, table);
  for (int i = 0; i < 12; ++i) ExpectSlot(table[i], kDefaultRows[i], "slot " + std::to_string(i));
  // MCU13 fills slot 12, right after the twelve defaults, and its "0x1234" is read as hex.
  ExpectSlot(table[12], Row{"Custom", 0x1234, 64}, "model 13 follows the defaults");
  EXPECT_EQ(table[13].inUse, 0u);
}

TEST(McuTableLoad, FillsSlotsWithoutGapsAndTakesDefaults) {
  TempDir dir;
  ConfigFile config(dir.path());
  WriteBytes(config.Path(),
             "[MCU04]\nID=0x3B5C\nPAGES=65656\n"  // order in the file does not matter
             "[MCU01]\nNAME=First\nID=21930\nPAGES=64\n"
             "[MCU02]\nNAME=Second\n"
             "[MCU03]\n; no keys: absent\n"
             "[MCU05]\nID=0x12345\nPAGES=-1\n"
             "[MCU30]\nNAME=Never read\n"
             "[MCU31]\nNAME=Never read\n");
  McuTable table;
  // Every slot is filled with stale data first, which proves LoadMcuTable clears the slots it does
  // not fill.
  for (McuSlot& slot : table) slot = McuSlot{1, "stale", 7, 7};
  LoadMcuTable(config, table);
  // Slots are filled in section order, whatever the order in the file.
  ExpectSlot(table[0], Row{"First", 21930, 64}, "MCU01");
  // A missing ID reads as 0xFFFF, and missing PAGES reads as 0.
  ExpectSlot(table[1], Row{"Second", 0xFFFF, 0}, "MCU02, ID and PAGES missing");
  // MCU03 has only a comment, so it counts as absent and MCU04 moves up into slot 2. A missing
  // NAME reads as "VOID", and 65656 keeps its low 16 bits: 65656 − 65536 = 120.
  ExpectSlot(table[2], Row{"VOID", 15196, 120}, "MCU04, NAME missing, PAGES cut to 16 bits");
  // 0x12345 keeps its low 16 bits as 0x2345, and -1 becomes 0xFFFF.
  ExpectSlot(table[3], Row{"VOID", 0x2345, 0xFFFF}, "MCU05, both cut to 16 bits");
  // MCU30 and MCU31 are never loaded, so every slot after MCU05's is empty.
  for (int i = 4; i < kMcuSlots; ++i) {
    EXPECT_EQ(table[i].inUse, 0u) << "slot " << i;
    EXPECT_EQ(table[i].name, "") << "slot " << i;
  }
}

TEST(McuTableLoad, ModelsOneToTwentyNineFillTwentyNineSlots) {
  TempDir dir;
  ConfigFile config(dir.path());
  std::string text;
  // Thirty-one sections are written, but only the first kMcuSections are loaded into slots.
  for (int model = 1; model <= 31; ++model) {
    text += "[" + McuSectionName(model) + "]\nNAME=M" + std::to_string(model) + "\n";
  }
  WriteBytes(config.Path(), text);
  McuTable table;
  LoadMcuTable(config, table);
  for (int i = 0; i < kMcuSections; ++i) {
    EXPECT_EQ(table[i].inUse, 1u);
    EXPECT_EQ(table[i].name, "M" + std::to_string(i + 1));
  }
  // Even when every section is present, the final slot is left unused.
  EXPECT_EQ(table[kMcuSlots - 1].inUse, 0u) << "the last slot always stays free";
}

// Without a file, the readers return fixed fallbacks: version text "Vxx", path "/" and speed 0.
TEST(Startup, ReadsWithoutFile) {
  TempDir dir;
  ConfigFile config(dir.path());
  EXPECT_EQ(InformationLine(config), "Information file (tarnquil.ini)  Vxx");
  EXPECT_EQ(ReadPath(config), "/");
  EXPECT_EQ(ReadIicSpeed(config), 0);
}

TEST(Startup, RepairThatCannotWriteRaisesTheWriteError) {
  TempDir dir;
  // "plain" is a regular file, so plain/tarnquil.ini cannot be created beneath it.
  WriteBytes(dir.path() + "plain", "");
  ConfigFile config(dir.path() + "plain");
  try {
    CheckAndRepair(config);
    // This line is reached only if CheckAndRepair returns without throwing.
    ADD_FAILURE() << "no error";
  } catch (const ConfigWriteError& e) {
    // The message shows that ConfigFile adds the '/' between the given path and the file name.
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.path() + "plain/tarnquil.ini");
  }
}

}  // namespace
}  // namespace tq
