// SPDX-License-Identifier: GPL-2.0-or-later
// The option text of the simulated target.
#include <filesystem>

#include "tests/sim/SimRig.h"

namespace tq::sim::test {
namespace {

// The flash file is fixed when the port opens: Load File later changes the
// working folder, and the chip must not follow it there.
TEST(SimOptions, ARelativeFlashFileIsTakenAgainstTheStartFolder) {
  // The option text may carry a leading "sim:", which the parser strips.
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions("sim:flash=chip.bin", o, error)) << error;
  // The relative name is resolved at parse time, so a later change of working folder cannot move
  // the chip's file.
  EXPECT_EQ(o.flashFile, (std::filesystem::current_path() / "chip.bin").string());
}

TEST(SimOptions, ARelativeVcdFileIsTakenAgainstTheStartFolderToo) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions("sim:vcd=wire.vcd", o, error)) << error;
  EXPECT_EQ(o.vcdFile, (std::filesystem::current_path() / "wire.vcd").string());
}

// One text with every option. Repeated fault= items add up rather than replace one another.
TEST(SimOptions, ReadsEveryOption) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseSimOptions(
      "sim:id=0x3B5C,pages=120,erase-ms=30,page-ms=3,byte-ms=2,read-ms=1,flash=/tmp/a b.bin,"
      "pinmap=3,seed=42,random=0.25,random-lose=0.5,fault=absent,fault=no-adapter,"
      "fault=unknown-id,fault=no-busy,fault=stuck-busy,fault=erase-reply,fault=no-ack,"
      "fault=sda-low,fault=scl-low,fault=stretch:7,fault=program-fail:5:2,fault=program-fail:9,"
      "fault=program-reply:0x10:3,fault=corrupt-read:255:1,fault=crossed,fault=sda-no-drive,"
      "fault=scl-no-drive,fault=sda-no-pullup,fault=scl-no-pullup",
      o, error))
      << error;
  EXPECT_EQ(o.chipId, 0x3B5C);
  EXPECT_EQ(o.pages, 120);
  EXPECT_EQ(o.eraseMs, 30);
  EXPECT_EQ(o.pageMs, 3);
  EXPECT_EQ(o.byteMs, 2);
  EXPECT_EQ(o.readMs, 1);
  // Only commas separate items, so a file name may contain a space.
  EXPECT_EQ(o.flashFile, "/tmp/a b.bin");
  EXPECT_EQ(o.pinMap, 3);
  EXPECT_EQ(o.seed, 42u);
  // random=0.25 sets every random kind, so flip and ignore read 0.25, while the later
  // random-lose=0.5 overrides only the lose kind.
  EXPECT_EQ(o.randomFlip, 0.25);
  EXPECT_EQ(o.randomIgnore, 0.25);
  EXPECT_EQ(o.randomLose, 0.5);
  EXPECT_TRUE(o.absent && o.noAdapter && o.unknownId && o.noBusy && o.stuckBusy && o.eraseReply &&
              o.noAck && o.sdaLow && o.sclLow);
  EXPECT_TRUE(o.crossed && o.sdaNoDrive && o.sclNoDrive && o.sdaNoPullup && o.sclNoPullup);
  EXPECT_EQ(o.stretchReads, 7);
  ASSERT_EQ(o.programFail.size(), 2u);
  EXPECT_EQ(o.programFail[0].page, 5);
  EXPECT_EQ(o.programFail[0].times, 2);
  // program-fail:9 has no count, so times defaults to 1. Entries keep the order in which they were
  // given.
  EXPECT_EQ(o.programFail[1].page, 9);
  EXPECT_EQ(o.programFail[1].times, 1);
  ASSERT_EQ(o.programReply.size(), 1u);
  // Page numbers accept hex, so 0x10 reads as 16.
  EXPECT_EQ(o.programReply[0].page, 0x10);
  EXPECT_EQ(o.programReply[0].times, 3);
  ASSERT_EQ(o.corruptRead.size(), 1u);
  // 255 is accepted here, while corrupt-read:256 is refused in SimBadOption.
  EXPECT_EQ(o.corruptRead[0].page, 255);
}

// pages is preset to 5 to show that parsing resets every field to its default rather than keeping
// earlier values. Empty items, a bare "sim" and ",," all parse cleanly.
TEST(SimOptions, EmptyTextGivesTheDefaultChip) {
  for (const char* text : {"", "sim", "sim:", ",,"}) {
    SimOptions o;
    o.pages = 5;
    std::string error;
    ASSERT_TRUE(ParseSimOptions(text, o, error)) << text << ": " << error;
    EXPECT_EQ(o.chipId, 0x3B2E);
    EXPECT_EQ(o.pages, 128);
    EXPECT_EQ(o.stretchReads, 0);
  }
}

// Each pair is an option text and a piece of text the error message must contain.
class SimBadOption : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(SimBadOption, IsRefusedWithAReason) {
  VirtualClock clock;
  std::string error;
  // MakeSimPort is used rather than ParseSimOptions, so refusals that happen only when files are
  // opened also count. For /dev/full, creation succeeds but the write fails, which gives a
  // different message.
  EXPECT_EQ(MakeSimPort(GetParam().first, clock, error), nullptr);
  EXPECT_NE(error.find(GetParam().second), std::string::npos) << error;
}

// The edge values used here: pages 0 and 257, ID 0x10000 (above 16 bits), seed 4294967296 (2^32),
// zero times, and stretch:0 are all refused.
INSTANTIATE_TEST_SUITE_P(
    Options, SimBadOption,
    ::testing::Values(std::make_pair("colour=red", "unknown option 'colour'"),
                      std::make_pair("pages", "needs a value"),
                      std::make_pair("pages=0", "page count"), std::make_pair("pages=257", "page count"),
                      std::make_pair("pages=12x", "page count"), std::make_pair("id=0x10000", "chip ID"),
                      std::make_pair("id=-1", "chip ID"), std::make_pair("id=0x", "chip ID"),
                      std::make_pair("erase-ms=-5", "milliseconds"), std::make_pair("pinmap=4", "pin map"),
                      std::make_pair("random=1.5", "probability"), std::make_pair("random-flip=x", "probability"),
                      std::make_pair("seed=4294967296", "seed"), std::make_pair("flash=", "file name"),
                      std::make_pair("vcd=", "file name"),
                      std::make_pair("vcd=/nonexistent-folder/wire.vcd", "cannot create VCD file"),
                      std::make_pair("vcd=/dev/full", "cannot write VCD file /dev/full"),
                      std::make_pair("fault=melt", "unknown fault 'melt'"),
                      std::make_pair("fault=absent:3", "takes no arguments"),
                      std::make_pair("fault=program-fail", "PAGE[:TIMES]"),
                      std::make_pair("fault=corrupt-read:256", "PAGE[:TIMES]"),
                      std::make_pair("fault=program-reply:1:0", "PAGE[:TIMES]"),
                      std::make_pair("fault=stretch:0", "status reads")));

TEST(SimOptions, HelpNamesEveryOptionAndFault) {
  const std::string help = SimOptionsHelp();
  for (const char* name : {"id=", "pages=", "erase-ms=", "page-ms=", "byte-ms=", "read-ms=", "flash=",
                           "vcd=", "pinmap=", "random=", "random-flip=", "random-ignore=", "random-lose=", "seed=",
                           "fault=", "absent", "no-adapter", "unknown-id", "no-busy", "stuck-busy",
                           "erase-reply", "program-fail:", "program-reply:", "corrupt-read:", "no-ack",
                           "sda-low", "scl-low", "stretch", "crossed", "sda-no-drive", "scl-no-drive",
                           "sda-no-pullup", "scl-no-pullup"}) {
    // This is a plain substring search, so "stretch" is found inside "stretch:" and "absent"
    // anywhere in the text.
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  // The help text must end with a newline.
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace tq::sim::test
