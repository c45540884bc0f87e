// The status grid's model: checked by Qt's model tester through rows added, judged, pending and
// removed, and the cells it shows for each judgement.

#include "monitor/GridModel.h"

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QSignalSpy>
#include <QTest>

using namespace quorrin;
namespace cell = monitor::cell;
using monitor::Column;

namespace {

check::StatusJudgement answer(const QString& uptime, check::BackupVerdict verdict, const QString& backupTime)
{
    check::StatusJudgement judgement;
    judgement.answered = true;
    judgement.result.UptimeDisplay = uptime;
    judgement.backup = {verdict, backupTime};
    return judgement;
}

remote::ProbeOutcome outcomeOf(remote::ProbeOutcome::Kind kind)
{
    remote::ProbeOutcome outcome;
    outcome.kind = kind;
    return outcome;
}

const QDateTime kProbedAt(QDate(2026, 12, 24), QTime(14, 5, 9));

}  // namespace

class TestGridModel : public QObject {
    Q_OBJECT

private slots:
    // Every change the monitor makes, under the model tester: rows appended, judged, pending and
    // written again, and all removed for a rebuild.
    void passesTheModelTester()
    {
        monitor::GridModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        for (const char* domain : {"alpha", "bravo", "charlie"})
            model.appendServer(QString::fromLatin1(domain));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), Column::Count);
        QCOMPARE(model.headerData(Column::Raid, Qt::Horizontal).toString(), QStringLiteral("RAID"));

        model.setStatusPending(0, true);
        model.setStatus(0,
                        answer(QStringLiteral("1d,2h,3m"), check::BackupVerdict::Succeeded, QStringLiteral("03:00\n")),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        model.setRaidVerdict(0, check::RaidVerdict::Dirty, QStringLiteral("1 line removed"));
        model.setRaidPending(0, true);
        model.setStatus(1, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::Refused), kProbedAt);
        // Writes to rows that do not exist change nothing.
        model.setStatusPending(7, true);
        model.setRaidVerdict(-1, check::RaidVerdict::Clean, QString());
        QCOMPARE(model.row(7), nullptr);
        QCOMPARE(model.rowCount(), 3);

        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(removed.count(), 1);  // the rebuild shows as rows removed
        model.appendServer(QStringLiteral("delta"));
        QCOMPARE(model.text(0, Column::Server), QStringLiteral("delta"));
        QCOMPARE(model.text(0, Column::Status), QString());
    }

    // What each cell shows follows from the row's last judgement; ">Pending..." lies over it and
    // leaves it as it was.
    void cellsFollowTheLastJudgement()
    {
        monitor::GridModel model;
        model.appendServer(QStringLiteral("web1"));
        const auto cell = [&](int column, int role) { return model.data(model.index(0, column), role); };

        model.setStatus(0, answer(QStringLiteral("1d,2h,3m"), check::BackupVerdict::Failed, QStringLiteral("Tue\n")),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        QCOMPARE(cell(Column::Status, Qt::DisplayRole).toString(), cell::kOnline);
        QCOMPARE(cell(Column::Status, Qt::BackgroundRole).value<QBrush>().color(), cell::kWhite);
        QCOMPARE(cell(Column::Status, Qt::ToolTipRole).toString(), QStringLiteral("Online \u2014 checked 14:05:09"));
        QCOMPARE(cell(Column::Status, Qt::AccessibleDescriptionRole), cell(Column::Status, Qt::ToolTipRole));
        QCOMPARE(cell(Column::Uptime, Qt::DisplayRole).toString(), QStringLiteral("1d,2h,3m"));
        QVERIFY(!cell(Column::Uptime, Qt::BackgroundRole).isValid());
        QCOMPARE(cell(Column::Backup, Qt::DisplayRole).toString(), QStringLiteral("Tue\n"));
        QCOMPARE(model.colour(0, Column::Backup), cell::kRed);
        QCOMPARE(model.text(0, Column::Raid), QString());  // no RAID verdict yet

        // Offline: Status turns red with the reason; the other cells keep the last answer's.
        model.setStatusPending(0, true);
        QCOMPARE(model.text(0, Column::Status), cell::kPending);
        QCOMPARE(model.colour(0, Column::Status), cell::kWhite);
        model.setStatus(0, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::AccessDenied), kProbedAt);
        QCOMPARE(model.text(0, Column::Status), cell::kOffline);
        QCOMPARE(model.colour(0, Column::Status), cell::kRed);
        QCOMPARE(model.description(0, Column::Status),
                 QStringLiteral("!!!Offline!!! \u2014 access denied (wrong password?) \u2014 14:05:09"));
        QCOMPARE(model.text(0, Column::Uptime), QStringLiteral("1d,2h,3m"));
        QCOMPARE(model.text(0, Column::Backup), QStringLiteral("Tue\n"));

        // A report without a verdict shows "N/A" in the colour the last verdict left.
        model.setStatus(0, answer(QStringLiteral("5m"), check::BackupVerdict::NotAvailable, QString()),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        QCOMPARE(model.text(0, Column::Backup), cell::kNotAvailable);
        QCOMPARE(model.colour(0, Column::Backup), cell::kRed);

        // RAID: the verdict, its reason only while dirty, and the re-read's pending over it.
        model.setRaidVerdict(0, check::RaidVerdict::Dirty, QStringLiteral("1 line removed"));
        QCOMPARE(model.text(0, Column::Raid), cell::kDirty);
        QCOMPARE(model.colour(0, Column::Raid), cell::kRed);
        QCOMPARE(model.description(0, Column::Raid), QStringLiteral("1 line removed"));
        model.setRaidPending(0, true);
        QCOMPARE(model.text(0, Column::Raid), cell::kPending);
        QCOMPARE(model.colour(0, Column::Raid), cell::kRed);
        model.setRaidPending(0, false);
        QCOMPARE(model.text(0, Column::Raid), cell::kDirty);
        model.setRaidVerdict(0, check::RaidVerdict::Clean, QStringLiteral("ignored"));
        QCOMPARE(model.text(0, Column::Raid), cell::kClean);
        QCOMPARE(model.colour(0, Column::Raid), cell::kWhite);
        QCOMPARE(model.description(0, Column::Raid), QString());
        QVERIFY(!model.data(model.index(0, Column::Raid), Qt::ToolTipRole).isValid());
    }

    // The Backup cell's description says in words what its colour says, also when "N/A" keeps the
    // colour of an earlier verdict.
    void backupCellSaysItsColour_data()
    {
        QTest::addColumn<QList<int>>("verdicts");  // the answers' verdicts, in order
        QTest::addColumn<QString>("description");
        QTest::addColumn<QColor>("colour");
        using V = check::BackupVerdict;
        const QString kept = QStringLiteral("no backup report (the colour is the last report's: %1)");
        QTest::newRow("succeeded") << QList<int>{int(V::Succeeded)} << QStringLiteral("backup succeeded")
                                   << cell::kWhite;
        QTest::newRow("failed") << QList<int>{int(V::Failed)} << QStringLiteral("backup failed") << cell::kRed;
        QTest::newRow("no report") << QList<int>{int(V::NotAvailable)} << QStringLiteral("no backup report")
                                   << QColor();
        QTest::newRow("no report after a failure") << QList<int>{int(V::Failed), int(V::NotAvailable)}
                                                   << kept.arg(QStringLiteral("backup failed")) << cell::kRed;
        QTest::newRow("no report after a success")
            << QList<int>{int(V::Failed), int(V::Succeeded), int(V::NotAvailable)}
            << kept.arg(QStringLiteral("backup succeeded")) << cell::kWhite;
        QTest::newRow("failed after no report")
            << QList<int>{int(V::NotAvailable), int(V::Failed)} << QStringLiteral("backup failed") << cell::kRed;
    }

    void backupCellSaysItsColour()
    {
        QFETCH(QList<int>, verdicts);
        QFETCH(QString, description);
        QFETCH(QColor, colour);
        monitor::GridModel model;
        model.appendServer(QStringLiteral("web1"));
        const QModelIndex backup = model.index(0, Column::Backup);
        QVERIFY(!model.data(backup, Qt::AccessibleDescriptionRole).isValid());  // no answer yet
        for (const int verdict : verdicts)
            model.setStatus(0, answer(QStringLiteral("5m"), check::BackupVerdict(verdict), QStringLiteral("03:00\n")),
                            outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        QCOMPARE(model.colour(0, Column::Backup), colour);
        QCOMPARE(model.data(backup, Qt::AccessibleDescriptionRole).toString(), description);
        QCOMPARE(model.data(backup, Qt::ToolTipRole).toString(), description);
        // An answer-less probe leaves the cell, and so its description, as it was.
        model.setStatus(0, check::StatusJudgement{}, outcomeOf(remote::ProbeOutcome::Refused), kProbedAt);
        QCOMPARE(model.data(backup, Qt::AccessibleDescriptionRole).toString(), description);
    }

    // Assistive technology reads a long cell as the grid shows it.
    void aLongCellIsReadAsShown()
    {
        monitor::GridModel model;
        model.appendServer(QStringLiteral("web1"));
        const QString longTime(100000, QLatin1Char('x'));
        model.setStatus(0, answer(QStringLiteral("5m"), check::BackupVerdict::Succeeded, longTime),
                        outcomeOf(remote::ProbeOutcome::Answered), kProbedAt);
        QCOMPARE(model.text(0, Column::Backup), longTime);
        const QString read = model.data(model.index(0, Column::Backup), Qt::AccessibleTextRole).toString();
        QVERIFY(read.size() < 1000 && read.startsWith(QStringLiteral("xxx")));
        QVERIFY(!model.data(model.index(0, Column::Uptime), Qt::AccessibleTextRole).isValid());
    }
};

QTEST_GUILESS_MAIN(TestGridModel)
#include "tst_gridmodel.moc"
