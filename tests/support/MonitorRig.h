#pragma once

// One monitor window over a private store and real SSH servers, for the tests of the check
// cycle and the grid actions.

#include "monitor/GridActions.h"
#include "monitor/MainWindow.h"
#include "support/FakeServers.h"
#include "support/GridRecorder.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>

namespace quorrin::testsupport {

// A server whose status probe logs in and then hangs before it prints anything.
inline SshServerSetup hangsBeforePrinting()
{
    SshServerSetup setup;
    setup.hangAt = HangAt::Uptime;
    return setup;
}

// How many probes a new rig's cycle runs side by side (ConcurrentProbes), for tests that run
// over several.
inline int defaultRigConcurrency = 1;

// Servers: SshServers (real servers, the window's real probe starter) or FakeServers (the
// scripted probe starter that answers as those servers would).
template<class Servers> struct BasicMonitorRig {
    BasicMonitorRig() { store.settings.concurrentProbes = defaultRigConcurrency; }

    Servers ssh;  // first: the real servers point HOME at their own folder
    TestStore store;
    RecordingMessageBoxes boxes;
    int ended = 0;  // how often the window ended the program
    std::function<void(QWidget*)> maintenance = [](QWidget*) {};
    QString historyFile;    // the window's history file; empty: the history in memory only
    alerts::Report report;  // where the window reports a failing alert channel or history; empty: stderr
    // With real servers, the window's probe starter; open() makes the real one (the SSH client
    // of the settings) unless a test has put another here. Before the window, which it outlives.
    std::unique_ptr<remote::ProbeStarter> starter;
    std::unique_ptr<monitor::Main> window;
    std::unique_ptr<GridRecorder> recorder;

    // Stores a server for a started fixture server.
    void add(const QString& domain, int index, const QString& baseline = QString())
    {
        const SshServer& server = ssh.server(index);
        store.addServer(domain, QStringLiteral("127.0.0.1"), server.portText(), server.setup.password, baseline);
    }
    void addUnreachable(const QString& domain, quint16 port)
    {
        store.addServer(domain, QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("pw"));
    }

    void open()
    {
        monitor::Main::Options options;
        options.openMaintenance = [this](QWidget* parent) { maintenance(parent); };
        options.endProgram = [this](int) { ++ended; };
        options.historyFile = historyFile;
        options.alertReport = report;
        // The window shares the real starter's client and session, as the program's main gives them.
        if (auto* real = dynamic_cast<RealProbeStarter*>(&probeStarter())) {
            options.client = &real->client();
            options.session = &real->session();
        }
        window = std::make_unique<monitor::Main>(store.settings, probeStarter(), options);
        recorder = std::make_unique<GridRecorder>(window->grid());
        window->show();
    }

    remote::ProbeStarter& probeStarter()
    {
        if constexpr (requires(Servers & servers) { servers.starter(); }) {
            return ssh.starter();
        } else {
            if (!starter)
                starter = std::make_unique<RealProbeStarter>(store.settings.programs);
            return *starter;
        }
    }

    monitor::StatusGrid& grid() { return window->grid(); }
    bool idle() const { return !window->control().Checking() && window->refreshButton()->isEnabled(); }

    // True while the status probe of the row's server runs.
    std::function<bool()> probing(int row)
    {
        return [this, row] {
            return window && grid().textMatrix(row, monitor::Column::Status) == QLatin1String(">Pending...");
        };
    }

    // A real double click on a cell, in the monitor's row numbers.
    void doubleClick(int row, int column)
    {
        QTableView* table = grid().table();
        const QPoint cell = table->visualRect(table->model()->index(row - 1, column)).center();
        // A double click reaches the view as a click followed by a double-click event.
        const bool checkingBefore = window->gridActions().RaidChecking();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
        // A RAID check that this click started goes on in the event loop: wait for its end.
        if (!checkingBefore)
            QTRY_VERIFY_WITH_TIMEOUT(!window->gridActions().RaidChecking(), 60000);
    }
};

using MonitorRig = BasicMonitorRig<SshServers>;
using FakeMonitorRig = BasicMonitorRig<FakeServers>;

}  // namespace quorrin::testsupport
