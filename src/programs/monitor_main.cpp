// quorrin-monitor: the desktop monitor. It reads no command-line arguments and works on the
// server store in its working directory.

#include "app/ProgramExit.h"
#include "app/Settings.h"
#include "monitor/MainWindow.h"
#include "remote/RemoteAccess.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrin Remote Server Monitor"));
    // A logout or a kill mid-probe ends the program as a close does: nothing is left behind.
    quorrin::app::endProgramOnSignals();

    quorrin::app::Settings settings;
    try {
        settings = quorrin::app::loadOrCreateSettings();
    } catch (const quorrin::app::SettingsError& error) {
        QTextStream(stderr) << "quorrin-monitor: " << error.message() << '\n';
        quorrin::ui::messageBoxes().show(nullptr, quorrin::ui::MessageStyle::Critical, error.message(),
                                         quorrin::monitor::Main::caption);
        return 1;
    }

    int status = 0;
    {
        quorrin::monitor::Main window(settings);
        window.show();
        status = application.exec();
    }
    quorrin::remote::endAllClients();
    return status;
}
