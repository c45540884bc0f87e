// The wording of the status line and the tray's tooltip about the cycles: the probes that run,
// their elapsed times and limit, and between cycles the last end and the next cycle's time.

#include "monitor/CycleProgress.h"

#include <QTest>

using namespace quorrin;
using monitor::CycleProgress;
using monitor::RunningProbe;

// Compares the text that CycleProgress::text() makes of plain values with the expected wording, so
// no window, server or running clock is needed. Each row of text_data() holds one CycleProgress
// and its whole text, and QtTest runs text() once for each row. The macro makes the type known to
// QVariant; without it the column and the QFETCH of this type would not compile.
Q_DECLARE_METATYPE(CycleProgress)

class TestCycleProgress : public QObject {
    Q_OBJECT

private slots:
    void text_data();
    void text();
};

void TestCycleProgress::text_data()
{
    QTest::addColumn<CycleProgress>("progress");
    QTest::addColumn<QString>("expected");
    const QDateTime ended(QDate(2027, 1, 2), QTime(19, 40, 5));

    // A probe's elapsed time is given in milliseconds and shown in whole seconds, cut and not
    // rounded: 12400 gives 12 s here, and 4999 gives 4 s further down.
    CycleProgress one{true, 12, {{3, QStringLiteral("web1"), 12400}}, 60, {}, {}};
    QTest::newRow("one probe") << one << QStringLiteral("checking 3 of 12: web1, 12 s of 60 s");
    // A limit of 0 means that there is none, and the wording says so.
    CycleProgress oneUnlimited = one;
    oneUnlimited.limitSeconds = 0;
    QTest::newRow("one probe, no limit") << oneUnlimited << QStringLiteral("checking 3 of 12: web1, 12 s (no limit)");

    CycleProgress several{
        true,
        12,
        {{3, QStringLiteral("web1"), 12000}, {4, QStringLiteral("db2"), 4999}, {5, QStringLiteral("mail"), 0}},
        60,
        {},
        {}};
    QTest::newRow("several") << several
                             << QStringLiteral("checking 3\u20135 of 12: web1 12 s, db2 4 s, mail 0 s (limit 60 s)");
    CycleProgress severalUnlimited = several;
    severalUnlimited.limitSeconds = 0;
    QTest::newRow("several, no limit") << severalUnlimited
                                       << QStringLiteral(
                                              "checking 3\u20135 of 12: web1 12 s, db2 4 s, mail 0 s (no limit)");

    // Between starts (a prompt open, a write waiting) the cycle runs without a probe.
    QTest::newRow("running, no probe") << CycleProgress{true, 12, {}, 60, ended, {}}
                                       << QStringLiteral("checking 12 servers");

    QTest::newRow("idle") << CycleProgress{false, 12, {}, 60, ended, ended.addSecs(300)}
                          << QStringLiteral("last cycle ended 19:40:05, next at 19:45:05");
    // A null QDateTime stands for a time that does not exist: here no end yet, in the next row no
    // next cycle, whose part of the text is then left out.
    QTest::newRow("idle, none yet") << CycleProgress{false, 12, {}, 60, {}, ended}
                                    << QStringLiteral("no cycle has ended yet, next at 19:40:05");
    QTest::newRow("idle, nothing scheduled")
        << CycleProgress{false, 12, {}, 60, ended, {}} << QStringLiteral("last cycle ended 19:40:05");
}

void TestCycleProgress::text()
{
    QFETCH(CycleProgress, progress);
    QFETCH(QString, expected);
    QCOMPARE(progress.text(), expected);
}

QTEST_GUILESS_MAIN(TestCycleProgress)
#include "tst_cycleprogress.moc"
