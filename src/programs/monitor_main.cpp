// quorrin-monitor: the desktop monitor. Started without options it works on the server store in
// its working directory, and offers the data folder's store or a new one when there is none;
// --data-store makes it work in the user's data folder, which is how the desktop menu starts it.

#include "app/DataFolder.h"
#include "app/ProgramExit.h"
#include "app/Settings.h"
#include "monitor/DataStoreStart.h"
#include "monitor/MainWindow.h"
#include "remote/CaptureFolder.h"
#include "remote/ClientFactory.h"
#include "remote/ClientProbeStarter.h"
#include "remote/ProbeWait.h"
#include "remote/Session.h"
#include "ui/MessageBoxes.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kUsage =
    "Usage: quorrin-monitor [--data-store]\n"
    "\n"
    "Checks the servers of the server store \"Servers.mdb\" over SSH and shows their state.\n"
    "\n"
    "Without options the store, and the capture files ~mirl.tmp and ~mirl2.tmp, are in the\n"
    "current directory. When it holds no store, the monitor offers to open the store of the\n"
    "data folder below (the desktop menu's) or to create an empty one in the current directory.\n"
    "\n"
    "Options:\n"
    "  --data-store  work in the user's data folder, $XDG_DATA_HOME/Quorrin (normally\n"
    "                ~/.local/share/Quorrin, made with mode 0700); when it holds no store, offer\n"
    "                to create an empty one. The desktop menu starts the monitor this way.\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Settings: $XDG_CONFIG_HOME/Quorrin/RemoteServerMonitor.ini (see quorrin-monitor(1)),\n"
    "also changed in the window's Settings.\n";

enum class Start { Here, DataStore };

}  // namespace

int main(int argc, char** argv)
{
    // The options are read before the window system is reached, so that --help and --version
    // work without a display.
    Start start = Start::Here;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("quorrin-monitor %s\n", QUORRIN_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--data-store") == 0) {
            start = Start::DataStore;
            continue;
        }
        std::fprintf(stderr, "quorrin-monitor: unknown option %s\n\n", argv[i]);
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Qt 6.4's Wayland text input reaches for the seat's text-input object without a test, and
    // a compositor without a seat (headless, kiosk, some remote desktops) has none: the first line
    // edit painted, Server Maintenance's, ends the program. The zwp_text_input_v2 path tests for
    // it, so it is chosen unless the user has chosen a protocol. The choice is read while the
    // application connects to the display; the programs started later do not inherit it.
    const bool chosenTextInput = qEnvironmentVariableIsEmpty("QT_WAYLAND_TEXT_INPUT_PROTOCOL");
    if (chosenTextInput)
        qputenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL", "zwp_text_input_v2");
    int qtArgc = 1;  // the options are ours, none is Qt's
    QApplication application(qtArgc, argv);
    if (chosenTextInput)
        qunsetenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL");
    QApplication::setApplicationName(QStringLiteral("Quorrin Remote Server Monitor"));
    QApplication::setDesktopFileName(QStringLiteral("org.quorrin.Monitor"));
    // A logout or a kill mid-probe ends the program as a close does: nothing is left behind.
    // Before the window exists, a signal ends whatever message box is open.
    // A box that a signal ended makes the program end with the signal's status.
    quorrin::monitor::Main* shown = nullptr;
    std::optional<int> signalled;
    quorrin::app::endProgramOnSignals([&shown, &signalled](int status) {
        signalled = status;
        if (shown != nullptr)
            shown->endOnSignal(status);
        else
            QCoreApplication::exit(status);
    });

    // The capture folders that killed runs of this user left behind go first.
    quorrin::remote::CaptureFolder::removeLeftovers();

    quorrin::app::Settings settings;
    try {
        settings = quorrin::app::loadOrCreateSettings();
    } catch (const quorrin::app::SettingsError& error) {
        QTextStream(stderr) << "quorrin-monitor: " << error.message() << '\n';
        quorrin::ui::messageBoxes().show(nullptr, quorrin::ui::MessageStyle::Critical, error.message(),
                                         quorrin::monitor::Main::kCaption);
        return signalled.value_or(1);
    }

    // The store the window works on is in the working directory from here on.
    const quorrin::monitor::DataStoreOutcome outcome = start == Start::DataStore
        ? quorrin::monitor::startOnDataStore(quorrin::app::dataStoreFolder())
        : quorrin::monitor::startInWorkingFolder(quorrin::app::dataStoreFolder());
    if (outcome.start == quorrin::monitor::DataStoreStart::Declined)
        return signalled.value_or(0);
    if (outcome.start == quorrin::monitor::DataStoreStart::Failed) {
        QTextStream(stderr) << "quorrin-monitor: " << outcome.failure << '\n';
        quorrin::ui::messageBoxes().show(nullptr, quorrin::ui::MessageStyle::Critical, outcome.failure,
                                         quorrin::monitor::Main::kCaption);
        return signalled.value_or(1);
    }

    if (signalled)
        return *signalled;  // a signal came while no event loop ran, or ended a box

    // main() returns in every case: the window, its cycle and their probe runs are destroyed here,
    // which ends their clients and removes their captures and password channels; then the
    // connections that ssh kept open for the probes are ended, side by side.
    // The history is the user's own, in the data folder, whichever store the monitor works on.
    const std::unique_ptr<quorrin::remote::Client> client = quorrin::remote::makeClient(settings.programs);
    quorrin::remote::Session session;
    session.setReport([](const QString& line) { QTextStream(stderr) << "quorrin-monitor: " << line << Qt::endl; });
    // The connections that a killed monitor of this user left end first, while the window opens.
    session.sweepLeftoverConnections(settings.programs.sshProgram);
    const quorrin::remote::KeptConnectionsEnd connectionsEnd(*client, session);
    quorrin::remote::ClientProbeStarter starter(*client, session);
    quorrin::monitor::Main::Options options;
    options.historyFile = quorrin::app::historyFilePath();
    options.windowStateFile = quorrin::ui::windowStateFilePath();
    options.client = client.get();
    options.session = &session;
    quorrin::monitor::Main window(settings, starter, options);
    shown = &window;
    window.show();
    const int status = QApplication::exec();
    shown = nullptr;
    return status;
}
