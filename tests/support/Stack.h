// SPDX-License-Identifier: GPL-2.0-or-later
// The program's stack below the window, built the way the front ends build
// it, for every test that needs more than one layer: an adapter (the port
// with its bus), the ISP layer on the adapter's bus, and the commands over
// tarnquil.ini in a folder, reporting to a recording window.
#pragma once

#include <memory>
#include <string>

#include "bus/Adapter.h"
#include "bus/ParallelPortLines.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "flows/MainCommands.h"
#include "flows/Session.h"
#include "isp/IspDevice.h"
#include "tests/support/RecordingWindow.h"

namespace tq::test {

// A parallel-port adapter over a port the test holds (the simulated port, a
// tap in front of it, a wired test port), with the ISP layer on its bus.
// Making it runs the port's start-up writes, as opening the port does.
struct ParallelStack {
  ParallelStack(PortIo& port, Clock& clock) : adapter(port, clock), isp(adapter.Master()) {}
  ParallelPortLines& lines() { return adapter.PortLines(); }
  TIicBus& bus() { return adapter.Bus(); }

  ParallelPortAdapter adapter;
  TIspDevice isp;
};

// The commands over any adapter, as a front end runs them.
struct CommandStack {
  CommandStack(Adapter& adapter, const std::string& configDir, Clock& clock)
      : isp(adapter.Master()), config(configDir), cmd(session, win, isp, config, clock) {}

  TIspDevice isp;
  ConfigFile config;
  RecordingWindow win;
  Session session;
  MainCommands cmd;
};

}  // namespace tq::test
