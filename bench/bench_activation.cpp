// Time of the monitor window's activation with 10,000 stored servers: the grid rows are dropped,
// both cursors refreshed and one row built per record, up to the moment the check cycle reaches
// its first probe. Goal: under 200 ms.
//
// The probe itself costs nothing: the SSH client named in the settings does not exist, so the
// first probe cannot start, and the cycle stops there with its one message (recorded, not shown)
// once its end is told from the event loop. Activate() returns once the first probe has been
// started, so its own time is the figure; each round checks that the message came, which proves
// that the round reached the probe. Also shown: the same with the repaint of the window that
// follows (offscreen).
// Run: bench_activation [records] [rounds]

#include "monitor/MainWindow.h"
#include "monitor/StatusGrid.h"
#include "store/Cipher.h"
#include "store/ServerCursor.h"
#include "support/BenchSupport.h"
#include "support/BulkStore.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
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

    app::Settings settings = store.settings;
    settings.programs.plinkProgram = QStringLiteral("/nonexistent/quorrin-bench/plink");
    testsupport::RecordingMessageBoxes boxes;
    // The message of the first probe that could not start: the round reached the probe.
    const auto reachedProbe = [&boxes](qsizetype before) {
        return boxes.shown.size() == before + 1
            && boxes.shown.back().text.contains(QStringLiteral("/nonexistent/quorrin-bench/plink"));
    };

    QElapsedTimer timer;
    monitor::Main::Options options;
    options.storeFile = store.storeFile();
    options.openMaintenance = [](QWidget*) {};
    testsupport::RealProbeStarter starter(settings.programs);
    monitor::Main window(settings, starter, options);
    timer.start();
    window.show();  // its first activation follows at once
    while (boxes.shown.isEmpty() && timer.elapsed() < 60000)
        QCoreApplication::processEvents();
    const double first = double(timer.nsecsElapsed()) / 1e6;
    if (!reachedProbe(0) || window.grid().rows() != records + 1) {
        std::fprintf(stderr, "the first activation did not build %d rows and reach the first probe\n", records);
        return 1;
    }

    Figures built;
    Figures painted;
    for (int round = 0; round < rounds; ++round) {
        const qsizetype before = boxes.shown.size();
        timer.start();
        window.Activate();
        built.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCoreApplication::processEvents();
        painted.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The probe's end, told from the event loop, stops the cycle with its message.
        QElapsedTimer wait;
        wait.start();
        while (boxes.shown.size() == before && wait.elapsed() < 10000)
            QCoreApplication::processEvents();
        if (!reachedProbe(before) || window.grid().rows() != records + 1) {
            std::fprintf(stderr, "the activation did not build the rows and reach the first probe\n");
            return 1;
        }
    }

    std::printf("%d stored servers\n", records);
    std::printf("first activation (show -> rows built -> first probe and its end): %.1f ms\n", first);
    std::printf("activation again, %d rounds: rows built up to the first probe: median %.1f ms, worst %.1f ms\n",
                rounds, built.median(), built.worst());
    std::printf("                          with the repaint that follows:      median %.1f ms, worst %.1f ms\n",
                painted.median(), painted.worst());
    std::printf("goal: under 200 ms\n");
    benchsupport::printFigure(
        QStringLiteral("activation with %1 servers, up to the first probe").arg(records),
        QStringLiteral("%1 ms median, %2 ms worst").arg(built.median(), 0, 'f', 1).arg(built.worst(), 0, 'f', 1),
        QStringLiteral("< 200 ms (median)"), built.median() < 200);
    std::fflush(stdout);
    return 0;
}
