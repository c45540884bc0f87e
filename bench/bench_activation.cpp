// Time of the monitor window's activation with 10,000 stored servers: the grid rows are dropped,
// both cursors refreshed and one row built per record, up to the moment the check cycle reaches
// its first probe. Goal: under 200 ms.
//
// The probe itself is not timed: a close request is pending (QuitRequested), so the cycle ends the
// "program" (here a hook that notes the time) at the first server, exactly where the probe would
// start. Also shown: the same with the repaint of the window that follows (offscreen).
// Run: bench_activation [records] [rounds]

#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "store/Cipher.h"
#include "store/ServerCursor.h"
#include "support/BenchSupport.h"
#include "support/BulkStore.h"
#include "support/RealProbeStarter.h"
#include "support/SshServers.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quorrin;

namespace {

struct Figures {
    std::vector<double> ms;
    double median() const { return benchsupport::median(ms); }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    testsupport::TestStore store;
    const std::optional<QByteArray> password = store::encipher(QStringLiteral("Bench-Password-1"),
                                                               store.settings.cipher);
    if (!store.isValid() || !password || !testsupport::fillStore(store.storeFile(), records, [&](int i) {
            return testsupport::BulkServer{"server" + QByteArray::number(i).rightJustified(5, '0') + ".example.com",
                                           "127.0.0.1", "1", *password, QByteArray(testsupport::kDefaultMdstat)};
        })) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }

    QElapsedTimer timer;
    double reachedProbe = -1;
    monitor::Main::Options options;
    options.storeFile = store.storeFile();
    options.openMaintenance = [](QWidget*) {};
    options.endProgram = [&](int) { reachedProbe = double(timer.nsecsElapsed()) / 1e6; };
    // A pending close request: every cycle ends where its first probe would begin.
    testsupport::RealProbeStarter starter(store.settings.programs);
    monitor::Main window(store.settings, starter, options);
    window.control().requestQuit();
    timer.start();
    window.show();  // its first activation follows at once
    while (reachedProbe < 0)
        QCoreApplication::processEvents();
    const double first = reachedProbe;
    QCoreApplication::processEvents();
    const double firstPainted = double(timer.nsecsElapsed()) / 1e6;
    if (window.grid().rows() != records + 1) {
        std::fprintf(stderr, "the grid has %d rows, not %d\n", window.grid().rows(), records + 1);
        return 1;
    }

    Figures built;
    Figures painted;
    for (int round = 0; round < rounds; ++round) {
        reachedProbe = -1;
        timer.start();
        window.Activate();
        built.ms.push_back(reachedProbe);
        QCoreApplication::processEvents();
        painted.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (reachedProbe < 0 || window.grid().rows() != records + 1) {
            std::fprintf(stderr, "the activation did not build the rows and reach the first probe\n");
            return 1;
        }
    }

    std::printf("%d stored servers\n", records);
    std::printf("first activation (show -> rows built -> first probe): %.1f ms, painted: %.1f ms\n", first,
                firstPainted);
    std::printf("activation again, %d rounds: rows built up to the first probe: median %.1f ms, worst %.1f ms\n",
                rounds, built.median(), built.worst());
    std::printf("                          with the repaint that follows:      median %.1f ms, worst %.1f ms\n",
                painted.median(), painted.worst());
    std::printf("goal: under 200 ms\n");
    std::fflush(stdout);
    return 0;
}
