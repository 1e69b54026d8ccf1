// SPDX-License-Identifier: GPL-2.0-or-later
#include "dialogs/Setup.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include <exception>
#include <utility>

#include "dialogs/Gauge.h"

namespace tq {

namespace {
// The SpeedSetup constants are UTF-8 texts.
QString Q(const char* text) { return QString::fromUtf8(text); }
}  // namespace

// logic_ gets this dialog as its view. The view methods below use widgets created in this body,
// and those pointers stay null until the body has run.
TSetupForm::TSetupForm(Session& session, ConfigFile& config, TIspDevice& isp, Clock& clock,
                       std::function<void(const std::string&)> showUnhandled, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      showUnhandled_(std::move(showUnhandled)),
      logic_(session, config, isp, clock, *this) {
  setObjectName("SetupForm");
  setWindowTitle(Q(SpeedSetup::kCaption));
  setFixedSize(297, 230);

  GroupBox1 = new QGroupBox(Q(SpeedSetup::kManualCaption), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(8, 8, 281, 97);

  ScrollBar1 = new QScrollBar(Qt::Horizontal, GroupBox1);
  ScrollBar1->setObjectName("ScrollBar1");
  ScrollBar1->setGeometry(16, 28, 249, 17);
  // The range and starting value are set before any connect, so this setup never reaches
  // logic_.ScrollBar1Change.
  ScrollBar1->setRange(SpeedSetup::kBarMin, SpeedSetup::kBarMax);
  ScrollBar1->setSingleStep(SpeedSetup::kBarSmallChange);
  ScrollBar1->setPageStep(SpeedSetup::kBarLargeChange);
  ScrollBar1->setValue(SpeedSetup::kBarDesignPosition);

  Label1 = new QLabel(Q(SpeedSetup::kClockCaption), GroupBox1);
  Label1->setObjectName("Label1");
  Label1->setGeometry(16, 60, 120, 17);

  Label2 = new QLabel(Q(SpeedSetup::kLabel2DesignText), GroupBox1);
  Label2->setObjectName("Label2");
  Label2->setGeometry(150, 56, 115, 25);
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  GroupBox2 = new QGroupBox(Q(SpeedSetup::kAutoCaption), this);
  GroupBox2->setObjectName("GroupBox2");
  GroupBox2->setGeometry(8, 113, 281, 109);

  Memo1 = new QPlainTextEdit(Q(SpeedSetup::kMemoInitialText), GroupBox2);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(16, 26, 249, 26);
  // This is a one-line read-only display for texts that logic_ sets. It has no wrapping and no
  // scroll bars, so a long text is cut off at the edge.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  Button2 = new QPushButton(Q(SpeedSetup::kButtonCaption), GroupBox2);
  Button2->setObjectName("Button2");
  Button2->setGeometry(16, 66, 97, 27);
  // With autoDefault off, Enter in the dialog does not start the automatic detection through this
  // button.
  Button2->setAutoDefault(false);

  CGauge1 = new TCGauge(GroupBox2);
  CGauge1->setObjectName("CGauge1");
  CGauge1->setGeometry(124, 66, 141, 27);
  CGauge1->SetMinValue(0);
  // Only the maximum comes from SpeedSetup. The logic sets progress values between 0 and kGaugeMax
  // through SetGauge.
  CGauge1->SetMaxValue(SpeedSetup::kGaugeMax);

  // The connections are made last, so the values set above send nothing to logic_.
  connect(ScrollBar1, &QScrollBar::valueChanged, this, &TSetupForm::ScrollBar1Change);
  connect(Button2, &QPushButton::clicked, this, &TSetupForm::Button2Click);
}

// Catches a std::exception from the logic, so it is shown through showUnhandled_ instead of
// escaping a Qt slot into the event loop. Other exception types are not caught.
template <typename F>
void TSetupForm::Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    showUnhandled_(e.what());
  }
}

void TSetupForm::ScrollBar1Change(int position) {
  Guarded([&] { logic_.ScrollBar1Change(position); });
}

void TSetupForm::Button2Click() {
  Guarded([&] { logic_.Button2Click(); });
}

void TSetupForm::SetLabel2(const std::string& text) { Label2->setText(QString::fromStdString(text)); }

// QSignalBlocker lets signals through again when it goes out of scope. Without it, valueChanged
// would run ScrollBar1Change a second time.
void TSetupForm::SetScrollPosition(int position) {
  // The logic runs the change handler itself when it moves the bar.
  const QSignalBlocker quiet(ScrollBar1);
  ScrollBar1->setValue(position);
}

void TSetupForm::SetMemoText(const std::string& text) {
  Memo1->setPlainText(QString::fromStdString(text));
}

// repaint() paints at once. update() would only paint after control returns to the event loop,
// which may not happen while the logic keeps running.
void TSetupForm::RepaintMemo() { Memo1->viewport()->repaint(); }

void TSetupForm::RepaintDialog() { repaint(); }

// The gauge is also repainted at once, so progress appears while the logic is still running.
void TSetupForm::SetGauge(int value) {
  CGauge1->SetProgress(value);
  CGauge1->repaint();
}

}  // namespace tq
