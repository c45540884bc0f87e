// Time per typed character in the maintenance window's filter box with 10,000 stored servers.
// Every change of the filter text walks the whole table and refills the sorted list; the cost
// per keystroke should stay well under 20 ms even when the filter matches every server.
//
// Each measured keystroke includes the repaint of the window (offscreen), so the time is what the
// administrator waits for. Run it by hand: bench_refilllist [records]

#include "app/Settings.h"
#include "maintenance/ServerMain.h"
#include "maintenance/SortedListBox.h"
#include "store/ServerCursor.h"
#include "support/BenchSupport.h"
#include "support/BulkStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kDefaultRecords = 10000;
constexpr int kRounds = 5;

struct Timing {
    std::vector<double> ms;
    double median() const { return quorrin::benchsupport::median(ms); }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// One keystroke into the filter box, up to the end of the repaint it causes.
double keystroke(QLineEdit* box, Qt::Key key, char text)
{
    QElapsedTimer timer;
    timer.start();
    if (text != 0)
        QTest::keyClick(box, text);
    else
        QTest::keyClick(box, key);
    QCoreApplication::processEvents();
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRecords;

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "no working directory\n");
        return 1;
    }
    const QString file = QString::fromLatin1(quorrin::store::kDefaultStoreFile);
    quorrin::store::createStore(file);
    if (!quorrin::testsupport::fillStore(file, records, [](int i) {
            // A handful of prefixes in mixed letter case, so that filters match many, some or no servers.
            static const char* const prefixes[] = {"web", "Web", "db", "DB", "mail", "backup", "gw", "app"};
            return quorrin::testsupport::BulkServer{
                QByteArray(prefixes[i % 8]) + QByteArray::number(i).rightJustified(5, '0') + ".example.com",
                "10.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250),
                "22",
                "\x11\x22\x33",
                {}};
        })) {
        std::fprintf(stderr, "could not fill the store\n");
        return 1;
    }

    quorrin::app::Settings settings;
    quorrin::maintenance::ServerMain window(settings, file);
    window.show();
    QCoreApplication::processEvents();  // the first activation fills the list
    QLineEdit* box = window.filterBox();
    std::printf("%d servers stored, %d listed after the first activation\n", records, window.list()->count());

    // Typing "web001" narrows the list step by step; Backspace widens it again, the last one
    // back to every server.
    const char typed[] = "web001";
    constexpr int kTyped = int(sizeof typed) - 1;
    std::vector<Timing> narrowing(kTyped);
    std::vector<Timing> widening(kTyped);
    std::vector<int> listed(kTyped);
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kTyped; ++i) {
            narrowing[std::size_t(i)].ms.push_back(keystroke(box, Qt::Key_unknown, typed[i]));
            listed[std::size_t(i)] = window.list()->count();
        }
        for (int i = kTyped - 1; i >= 0; --i)
            widening[std::size_t(i)].ms.push_back(keystroke(box, Qt::Key_Backspace, 0));
    }

    std::printf("\n%-28s %10s %12s %12s\n", "keystroke", "listed", "median ms", "worst ms");
    for (int i = 0; i < kTyped; ++i) {
        const QByteArray filter = QByteArray(typed, i + 1);
        std::printf("type '%c' (filter \"%s\")%*s %10d %12.2f %12.2f\n", typed[i], filter.constData(),
                    int(12 - filter.size()), "", listed[std::size_t(i)], narrowing[std::size_t(i)].median(),
                    narrowing[std::size_t(i)].worst());
    }
    for (int i = kTyped - 1; i >= 0; --i) {
        const QByteArray filter = QByteArray(typed, i);
        std::printf("Backspace (filter \"%s\")%*s %10d %12.2f %12.2f\n", filter.constData(), int(10 - filter.size()),
                    "", i == 0 ? records : listed[std::size_t(i - 1)], widening[std::size_t(i)].median(),
                    widening[std::size_t(i)].worst());
    }
    double all = 0;
    int count = 0;
    for (const auto* set : {&narrowing, &widening})
        for (const Timing& t : *set) {
            for (double ms : t.ms)
                all += ms;
            count += int(t.ms.size());
        }
    std::printf("\nmean over all %d keystrokes: %.2f ms per typed character\n", count, all / count);
    double worst = 0;
    for (const auto* set : {&narrowing, &widening})
        for (const Timing& t : *set)
            for (double ms : t.ms)
                worst = std::max(worst, ms);
    quorrin::benchsupport::printFigure(
        QStringLiteral("RefillList with %1 servers, per keystroke").arg(records),
        QStringLiteral("%1 ms mean, %2 ms worst").arg(all / count, 0, 'f', 2).arg(worst, 0, 'f', 2),
        QStringLiteral("< 20 ms"), worst < 20);
    std::fflush(stdout);
    return 0;
}
