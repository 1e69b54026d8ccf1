// SPDX-License-Identifier: GPL-2.0-or-later
// The main window: its layout and texts, the command-state table on the
// real buttons and menu items, the plain-letter keys, the log, the gauge,
// and errors that no command handles.
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>

#include "dialogs/Checksumlist.h"
#include "dialogs/Gauge.h"
#include "dialogs/Setup.h"
#include "tests/app/AppFixture.h"

namespace tq::test {
namespace {

// ---- layout and texts -------------------------------------------------------

TEST_F(WindowTest, ButtonsCarryTheirCaptionsTooltipsAndPlaces) {
  Build();
  // The title keeps a trailing space, and the comparison is exact, so dropping it fails the test.
  EXPECT_EQ(form->windowTitle().toStdString(), "Kelvane Tarnquill V2.3 ");
  EXPECT_EQ(form->centralWidget()->width(), 521);
  // The window height is checked as the central widget plus the status bar; with the 29-pixel
  // status bar checked below, the central widget must be 330 pixels high.
  EXPECT_EQ(form->centralWidget()->height() + form->statusBar()->height(), 359);

  struct Row {
    const char* name;
    const char* caption;
    const char* tooltip;
    int row, column;
  };
  const Row rows[] = {
      {"OpenButton", "Load File", "Load Hex File to Buffer", 0, 0},
      {"ISPLinkButton", "ISP ON", "Set In-System-Programing enable", 0, 1},
      {"ISPOFFButton", "ISP OFF", "Set ISP off", 0, 2},
      {"SpeedButton1", "View Hex", "View Hex data in buffer", 0, 3},
      {"AutoButton", "Auto", "Auto Progress(isp_on->erase->program->isp_off)", 1, 0},
      {"ProgramButton", "&Program", "Write buffer data to MCU flash rom", 1, 1},
      {"EraseButton", "&Erase", "Erase MCU flash rom", 1, 2},
      {"SpeedButton2", "&Get CheckSum", "Read data from MCU", 1, 3},
  };
  // Every button position is measured from the first button, so the grid may move as a whole
  // without failing the test.
  const QToolButton* first = Button("OpenButton");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QToolButton* b = Button(r.name);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text().toStdString(), r.caption);
    EXPECT_EQ(b->toolTip().toStdString(), r.tooltip);
    EXPECT_EQ(b->size(), QSize(130, 30));
    EXPECT_EQ(b->iconSize(), QSize(124, 28));
    EXPECT_TRUE(b->autoRaise());
    // Columns are 130 pixels apart, the button width, so the buttons touch; column 3, for example,
    // sits at first->x() + 390.
    EXPECT_EQ(b->x(), first->x() + r.column * 130);
    // Only the row order is checked: a row-1 button must lie strictly below the first button, and
    // a row-0 button must not.
    EXPECT_EQ(b->y() > first->y(), r.row == 1);
  }

  EXPECT_TRUE(form->Memo1->isReadOnly());
  EXPECT_EQ(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form->Memo1->toolTip().toStdString(),
            "Information window, double click left key to clear window");
  EXPECT_EQ(form->Memo1->font().pixelSize(), 13);
  EXPECT_TRUE(form->Memo1->font().bold());
  EXPECT_EQ(form->Memo1->palette().color(QPalette::Text), QColor(Qt::blue));

  // The first panel starts blank and the other two carry the no-file texts; only the first two
  // panel widths are fixed.
  EXPECT_EQ(form->StatusPanels[0]->text().toStdString(), "");
  EXPECT_EQ(form->StatusPanels[1]->text().toStdString(), "No File loaded");
  EXPECT_EQ(form->StatusPanels[2]->text().toStdString(), "Empty");
  EXPECT_EQ(form->StatusPanels[0]->width(), 70);
  EXPECT_EQ(form->StatusPanels[1]->width(), 380);
  EXPECT_EQ(form->statusBar()->height(), 29);

  // The start-up lines, the simulation said plainly.
  const auto log = LogLines();
  // Asserting the size first stops the test before the four indexed reads could run past the end
  // of a short log.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "Kelvane Tarnquill V2.3");
  EXPECT_EQ(log[1], "Information file (tarnquil.ini)  V1.3");
  EXPECT_EQ(log[2], std::string(55, '-'));
  // rfind from position 0 only tests the prefix, so whatever follows it on the line is free; the
  // whole line is printed on failure.
  EXPECT_EQ(log[3].rfind("SIMULATED TARGET: ", 0), 0u) << log[3];
}

TEST_F(WindowTest, MenusHoldTheirItemsInOrder) {
  Build();
  struct ItemRow {
    const char* name;
    const char* caption;
    const char* key;  // "" for none
    bool visible;
  };
  struct MenuRow {
    const char* title;
    std::vector<ItemRow> items;
  };
  const MenuRow menus[] = {
      {"&File     ",
       {{"LoadFile1", "Load File", "L", true},
        {"SaveFile1", "&Save File", "", false},
        {"CreatRomFile1", "Creat &CheckSum File", "", true},
        {"ViewBuffer1", "View Buffer", "V", true},
        {"eXit1", "e&Xit", "", true}}},
      {"&Run     ",
       {{"Auto1", "&Auto", "A", true},
        {"IspOn1", "Isp On", "I", true},
        {"IspOff1", "Isp Off", "O", true},
        {"Erase1", "Erase", "", true},
        {"Program1", "Program", "", true},
        {"Read1", "Read", "R", true}}},
      {"&Option    ",
       {{"SetSpeed1", "Set Speed", "", true},
        {"SupportMCUtype1", "Support MCU type", "", true},
        {"ByteWrite", "Byte Write", "", false}}},
  };
  // The count is asserted before bar[m] is indexed, so a missing menu stops the test rather than
  // reading out of range.
  const QList<QAction*> bar = form->menuBar()->actions();
  ASSERT_EQ(bar.size(), 3);
  for (int m = 0; m < 3; ++m) {
    const MenuRow& menu = menus[m];
    EXPECT_EQ(bar[m]->text().toStdString(), menu.title);
    const QList<QAction*> items = bar[m]->menu()->actions();
    // The counts include the hidden items SaveFile1 and ByteWrite; each item's visibility is
    // compared separately below.
    ASSERT_EQ(items.size(), static_cast<qsizetype>(menu.items.size()));
    for (size_t i = 0; i < menu.items.size(); ++i) {
      const ItemRow& want = menu.items[i];
      QAction* got = items[static_cast<qsizetype>(i)];
      SCOPED_TRACE(want.name);
      EXPECT_EQ(got->objectName().toStdString(), want.name);
      EXPECT_EQ(got->text().toStdString(), want.caption);
      // An item without a key must give an empty shortcut string, which is what the "" rows
      // compare against.
      EXPECT_EQ(got->shortcut().toString().toStdString(), want.key);
      EXPECT_EQ(got->isVisible(), want.visible);
      // Only items with a letter key are checked, and their auto-repeat must be off, so a held key
      // does not fire the command again.
      if (*want.key) {
        EXPECT_FALSE(got->autoRepeat());
      }
    }
  }
  // ByteWrite is hidden, yet it is still a checkable item and starts unchecked.
  EXPECT_TRUE(Item("ByteWrite")->isCheckable());
  EXPECT_FALSE(Item("ByteWrite")->isChecked());
}

// The origin is half the free space, with the division cutting toward zero: (1025 - 520) / 2 =
// 252.5 gives 252, and (400 - 521) / 2 = -60.5 gives -60, not -61.
TEST(WindowPlacement, CentredByHalfTheFreeSpaceCutTowardZero) {
  struct Case {
    QSize desktop, window;
    QPoint origin;
  };
  const Case cases[] = {
      {{1024, 768}, {521, 380}, {251, 194}},
      {{1025, 769}, {520, 380}, {252, 194}},
      {{400, 300}, {521, 381}, {-60, -40}},  // larger than the desktop: toward zero
  };
  // The desktop size is printed with a failure to tell the cases apart.
  for (const Case& c : cases)
    EXPECT_EQ(TMainForm::CentredOrigin(c.desktop, c.window), c.origin)
        << c.desktop.width() << "x" << c.desktop.height();
}

// ---- the command-state table -------------------------------------------------

// The controls in a fixed order: the eight buttons, then the menu items that
// are shown. 1 enabled, 0 disabled; the blank only helps the eye.
const char* const kButtons[] = {"OpenButton",    "ISPLinkButton", "ISPOFFButton",
                                "SpeedButton1",  "AutoButton",    "ProgramButton",
                                "EraseButton",   "SpeedButton2"};
// The hidden items SaveFile1 and ByteWrite are left out, and the order here must match the item
// digits of every state string.
const char* const kItems[] = {"LoadFile1", "CreatRomFile1", "ViewBuffer1", "eXit1",
                              "Auto1",     "IspOn1",        "IspOff1",     "Erase1",
                              "Program1",  "Read1",         "SetSpeed1",   "SupportMCUtype1"};

// A state string holds 8 button digits, a space, then 12 item digits, all in the kButtons and
// kItems order.
struct StateCase {
  const char* name;
  std::vector<const char*> steps;  // "load", "load-missing", "isp-on", "read"
  const char* states;
};
// A failing case is named in the log by its name, not by its bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class StateTableTest : public WindowTest, public ::testing::WithParamInterface<StateCase> {
 protected:
  // The start state "11010001", for example, reads: Load File, ISP ON, View Hex and Get CheckSum
  // enabled, and the other four buttons disabled.
  std::string States() {
    std::string s;
    for (const char* b : kButtons) s += Button(b)->isEnabled() ? '1' : '0';
    s += ' ';
    for (const char* i : kItems) s += Item(i)->isEnabled() ? '1' : '0';
    return s;
  }
};

TEST_P(StateTableTest, ButtonsAndItemsFollowTheTable) {
  Build();
  // The image is written for every case, including those that never load it; it holds 100 bytes of
  // 0x5A.
  const fs::path image = WriteImage("image.hex", std::vector<uint8_t>(100, 0x5A));
  // The steps run in the listed order, and a step name matching none of the four is skipped
  // without notice.
  for (const std::string step : GetParam().steps) {
    if (step == "load") Load(image);
    // This path is never written, so loading it must fail.
    if (step == "load-missing") Load(dir / "missing.hex");
    if (step == "isp-on") Click("ISPLinkButton");
    if (step == "read") Click("SpeedButton2");
  }
  EXPECT_EQ(States(), GetParam().states);
}

// Comparing cases shows single effects: FileLoaded differs from AtStart only in the Auto button
// and the Auto item, and IspOn turns ISP ON and the IspOn1 item off and ISP OFF, Program and Erase
// on.
INSTANTIATE_TEST_SUITE_P(
    Events, StateTableTest,
    ::testing::Values(
        StateCase{"AtStart", {}, "11010001 111101000111"},
        StateCase{"FileLoaded", {"load"}, "11011001 111111000111"},
        StateCase{"IspOn", {"isp-on"}, "10110111 111100111111"},
        StateCase{"LoadedThenIspOn", {"load", "isp-on"}, "10111111 111110111111"},
        // Get CheckSum ends with ISP OFF and leaves View Hex and Auto off;
        // the Auto item stays on once any load has succeeded.
        StateCase{"GetCheckSum", {"read"}, "11000001 111101000111"},
        StateCase{"LoadedThenGetCheckSum", {"load", "read"}, "11000001 111111000111"},
        // A failed load turns the Auto button off and leaves the item alone.
        StateCase{"LoadFailedAfterLoad", {"load", "load-missing"}, "11010001 111111000111"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- plain-letter keys ---------------------------------------------------------

struct KeyCase {
  const char* name;
  // The precondition is named by a string, and the test matches it against exactly two spellings.
  const char* before;  // "", "isp-on", "load+read"
  Qt::Key key;
  // A case whose event and line are both empty stands for a key whose item is disabled.
  const char* event;  // a question the key must raise, or ""
  const char* line;   // a line the key must log, or ""
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, LetterRunsItsItemOnlyWhileTheItemIsEnabled) {
  const KeyCase& c = GetParam();
  Build();
  if (std::string(c.before) == "isp-on") Click("ISPLinkButton");
  if (std::string(c.before) == "load+read") {
    // The load and Get CheckSum are done first, and the asserts confirm that they leave the Auto
    // and View Hex buttons off before the key is pressed.
    Load(WriteImage("image.hex", std::vector<uint8_t>(600, 0x11)));
    Click("SpeedButton2");
    ASSERT_FALSE(Button("AutoButton")->isEnabled());
    ASSERT_FALSE(Button("SpeedButton1")->isEnabled());
  }
  // These counts are taken before the key, so only the lines and questions that the key causes are
  // compared.
  const size_t lines = LogLines().size();
  const size_t events = prompter.events.size();
  // The trace is cleared so that Frames() afterwards holds only what the key sent.
  port->ClearTrace();

  Key(c.key);

  // Offsets are cast to long for the iterator arithmetic.
  const std::vector<std::string> newEvents(prompter.events.begin() + static_cast<long>(events),
                                           prompter.events.end());
  const auto log = LogLines();
  const std::vector<std::string> newLines(log.begin() + static_cast<long>(lines), log.end());
  if (!*c.event && !*c.line) {
    // A disabled item: no line, no question, not a bit on the wire.
    EXPECT_TRUE(newLines.empty()) << newLines.front();
    EXPECT_TRUE(newEvents.empty()) << newEvents.front();
    EXPECT_TRUE(port->Frames().empty());
  }
  if (*c.event) {
    // The event is checked through prompter.Saw and not against newEvents.
    EXPECT_TRUE(prompter.Saw(c.event)) << c.event;
  }
  if (*c.line) {
    // The expected line may stand anywhere among the new lines.
    EXPECT_NE(std::find(newLines.begin(), newLines.end(), std::string(c.line)), newLines.end())
        << c.line;
  }
}

// The disabled cases agree with the state table: the IspOff1 item is off at start, and the IspOn1
// item is off once ISP is on.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(KeyCase{"L_LoadFile", "", Qt::Key_L, "open", ""},
                      KeyCase{"V_ViewBuffer", "", Qt::Key_V, "exec:EditForm", ""},
                      KeyCase{"I_IspOn", "", Qt::Key_I, "", "ISP ON"},
                      KeyCase{"R_Read", "", Qt::Key_R, "", "Check Sum:0000"},
                      KeyCase{"O_DisabledAtStart", "", Qt::Key_O, "", ""},
                      KeyCase{"A_DisabledAtStart", "", Qt::Key_A, "", ""},
                      KeyCase{"I_WhileIspOn", "isp-on", Qt::Key_I, "", ""},
                      KeyCase{"O_WhileIspOn", "isp-on", Qt::Key_O, "", "ISP OFF."},
                      // The Auto and View Hex buttons are off after Get
                      // CheckSum; their items are not.
                      KeyCase{"A_AfterGetCheckSum", "load+read", Qt::Key_A, "",
                              "Programing Success!!!"},
                      KeyCase{"V_AfterGetCheckSum", "load+read", Qt::Key_V, "exec:EditForm",
                              ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the log --------------------------------------------------------------------

TEST_F(WindowTest, LeftDoubleClickClearsTheLogAndTheNextLinesStartAtTheTop) {
  Build();
  QWidget* area = form->Memo1->viewport();
  // A right double click must leave the log untouched; only the left button clears it.
  QTest::mouseDClick(area, Qt::RightButton);
  EXPECT_FALSE(LogLines().empty());
  QTest::mouseDClick(area, Qt::LeftButton);
  EXPECT_TRUE(LogLines().empty());

  // After the clear, the list must fill the log from its first line: a header, each MCU name
  // indented by three spaces, and a closing line.
  Item("SupportMCUtype1")->trigger();
  std::vector<std::string> want{"-- Support MCU Type --"};
  for (const auto& row : DefaultMcuRows()) want.push_back("   " + row.name);
  want.push_back("-- End --");
  EXPECT_EQ(LogLines(), want);
}

// ---- the gauge --------------------------------------------------------------------

TEST_F(WindowTest, GaugePaintsItsBarInTheColourSet) {
  Build();
  TCGauge* gauge = form->CGauge1;
  // A maximum of 10 and a progress of 5 give 50 percent, so the left half of the bar is filled and
  // the right half is white.
  form->SetGaugeMax(10);
  form->SetGaugeProgress(5);
  // The first colour is never set; it is the one the gauge must have at start.
  const Rgb colours[] = {{0, 0, 255}, {76, 15, 15}, {252, 49, 49}};
  bool first = true;
  for (const Rgb& c : colours) {
    if (!first) form->SetGaugeColor(c);  // the first: the colour at start
    first = false;
    // The gauge is repainted before each grab so the image shows the colour just set.
    form->RepaintGauge();
    const QImage shot = gauge->grab().toImage();
    // The pixel 8 from the left lies in the filled half, and the pixel 8 from the right in the
    // unfilled half.
    EXPECT_EQ(QColor(shot.pixel(8, 4)), QColor(c.red, c.green, c.blue));
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 8, 4)), QColor(Qt::white));
  }
  EXPECT_EQ(gauge->PercentDone(), 50);
}

// ---- errors that no command handles ---------------------------------------------

TEST_F(WindowTest, ErrorEscapingACommandIsShownAndTheWindowGoesOn) {
  Build();
  // The path is read while the folder still exists, to build the expected message.
  const std::string ini = config->Path();
  // The folder of tarnquil.ini is gone: storing the speed must fail.
  fs::current_path(oldCwd);
  fs::remove_all(dir);
  Item("SetSpeed1")->trigger();
  EXPECT_TRUE(prompter.Saw("exception:Unable to write to " + ini));

  // A second command after the error shows that the window still runs commands and writes its log.
  form->Memo1->clear();
  Item("SupportMCUtype1")->trigger();
  EXPECT_EQ(LogLines().front(), "-- Support MCU Type --");
}

TEST_F(WindowTest, WriteErrorInADialogsOwnEventIsShownLikeOneEscapingACommand) {
  Build();
  Item("SetSpeed1")->trigger();
  // Exactly one setup dialog must exist as a child of the window.
  const auto dialogs = form->findChildren<TSetupForm*>();
  ASSERT_EQ(dialogs.size(), 1);
  const std::string ini = config->Path();
  const std::string failure = "exception:Unable to write to " + ini;
  // The report goes to a folder of its own; the folder of tarnquil.ini is gone.
  const fs::path reports = dir.string() + "-reports";
  fs::create_directory(reports);
  fs::current_path(reports);
  fs::remove_all(dir);

  // Stepping the scroll bar raises the dialog's own event, which tries to store the speed and
  // fails.
  dialogs.front()->ScrollBar1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_TRUE(prompter.Saw(failure));

  // Earlier events are cleared so the whole sequence below can be compared exactly.
  prompter.events.clear();
  bool stayedOpen = false;
  // While the checksum dialog runs, its Button1 is clicked; any other dialog returns its result
  // untouched.
  prompter.onExec = [&](QDialog& dialog) {
    auto* f = qobject_cast<TCheckSumForm*>(&dialog);
    if (!f) return dialog.result();
    QTest::mouseClick(f->Button1, Qt::LeftButton);
    // Visibility is read right after the click: the dialog must stay open despite the write error.
    stayedOpen = f->isVisible();
    return dialog.result();
  };
  Item("CreatRomFile1")->trigger();
  // The expected order is the dialog, then the created-file notice, then the write failure.
  const std::vector<std::string> want{"exec:CheckSumForm", "info:CheckSum.txt created.", failure};
  EXPECT_EQ(prompter.events, want);
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(fs::exists(reports / "CheckSum.txt"));

  // The reports folder lies outside the test folder, so it is removed here.
  fs::current_path(oldCwd);
  fs::remove_all(reports);
}

TEST_F(WindowTest, StartUpWriteErrorEscapesTheConstruction) {
  std::string error;
  // The window is built by hand with its own port and stack so that its constructor's exception
  // can be caught.
  port = sim::MakeSimPort("", clock, error);
  stack = std::make_unique<ParallelStack>(*port, clock);
  // The configuration points into a folder that does not exist, so the first write at start-up
  // fails.
  ConfigFile nowhere((dir / "no-such-folder").string());
  try {
    TMainForm window(session, stack->isp, nowhere, clock, "", prompter);
    // This line runs only if the constructor did not throw; an exception of any other type fails
    // the test.
    ADD_FAILURE() << "the window was built";
  } catch (const ConfigWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere.Path());
  }
}

}  // namespace
}  // namespace tq::test
