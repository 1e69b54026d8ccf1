// SPDX-License-Identifier: GPL-2.0-or-later
// tarnquill: the window. Start-up order: the locale, the application, the
// settings file's place, the port chosen from --port, TARNQUILL_PORT or the
// stored PORT with the one bus object over it (before any window), the main
// window with its start-up, the hidden model dialog, the event loop.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/Mainmenu.h"
#include "app/Prompter.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "dialogs/Selectmcu.h"
#include "flows/MainCommands.h"
#include "flows/McuSelection.h"
#include "flows/Session.h"
#include "isp/IspDevice.h"
#include "ports/PortSelect.h"

namespace {

// Said on the terminal too, for whoever started the program from one.
void Fail(const std::string& text) {
  std::fprintf(stderr, "tarnquill: %s\n", text.c_str());
  QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                        QString::fromStdString(text));
}

// --port PORT or --port=PORT among the arguments Qt left; false when
// --port has no port after it. Other arguments are ignored, as they always
// were.
bool PortOption(const QStringList& arguments, std::optional<std::string>& port) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QStringLiteral("--port")) {
      if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) return false;
      port = arguments[++i].toStdString();
    } else if (arg.startsWith(QStringLiteral("--port="))) {
      port = arg.mid(7).toStdString();
      if (port->empty()) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // A file that outgrows the user's size limit (ulimit -f) is a failed write
  // the command reports, as on a full disk; the signal's default action
  // would end the program half way through it.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  // The application's own name is what the desktop groups the windows by;
  // the windows keep their own captions exactly.
  QApplication::setApplicationName(QStringLiteral("tarnquill"));
  QApplication::setDesktopFileName(QStringLiteral("tarnquill"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  std::optional<std::string> portOption;
  if (!PortOption(QApplication::arguments(), portOption)) {
    Fail("--port needs a port: sim[:OPTIONS], a device path, io[:BASE] or gpio[:OPTIONS]");
    return 2;
  }

  std::string placeError;
  const tq::ConfigPlace place =
      tq::PlaceConfigFile(tq::StartSurroundings::OfThisProcess(argv[0]), placeError);
  if (place.directory.empty()) {
    Fail(placeError);
    return 1;
  }
  static tq::ConfigFile config(place);

  static tq::SystemClock clock;
  std::string error;
  // The port and the one bus over it: it writes its start-up values now,
  // before any window exists, and lives until the program ends. A jig
  // started from the desktop menu has no --port and no environment: the
  // port stored in the settings file is its port.
  const tq::PortChoice choice =
      tq::ChoosePort(portOption, tq::PortSpecFromEnvironment(), tq::ReadStoredPort(config));
  static std::unique_ptr<tq::Adapter> port =
      tq::OpenPort(choice.name, clock, error, tq::PortChooser(choice.source));
  if (!port) {
    const char* source = choice.source == tq::PortSource::Option ? "--port"
                         : choice.source == tq::PortSource::Environment
                             ? tq::kPortEnvironmentVariable
                             : "PORT";
    std::string text = std::string(source);
    if (choice.source == tq::PortSource::Stored) text += " in " + config.Path();
    Fail(text + ": " + error);
    return 2;
  }
  static tq::TIspDevice isp(port->Master());
  static tq::Session session;

  tq::StandardPrompter prompter;

  std::unique_ptr<tq::TMainForm> form;
  try {
    form = std::make_unique<tq::TMainForm>(session, isp, config, clock, tq::PortNote(*port),
                                           prompter);
  } catch (const std::exception& e) {
    // A start-up write error ends the program before the window appears.
    Fail(e.what());
    return 1;
  }

  std::unique_ptr<tq::TMcuForm> mcuForm;
  try {
    mcuForm = std::make_unique<tq::TMcuForm>(tq::McuItemTexts(tq::BuildModelList(config)));
  } catch (const std::exception& e) {
    Fail(e.what());
    return 1;
  }

  form->show();
  return app.exec();
}
