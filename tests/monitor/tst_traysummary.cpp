// The tray's summary of the grid: the worst state of the servers and the tooltip that sums
// them up, from the rows' states as the check cycle and the RAID re-reads leave them.

#include "monitor/TraySummary.h"

#include <QTest>

using namespace quorrin;
using monitor::TrayState;

namespace {

// Builds the judgement of a server that answered, so a row varies only the backup verdict. Uptime
// and backup time are the same in each call, and no expected tooltip shows either of them.
check::StatusJudgement answer(check::BackupVerdict verdict)
{
    check::StatusJudgement judgement;
    judgement.answered = true;
    judgement.result.UptimeDisplay = QStringLiteral("1d,2h,3m");
    judgement.backup = {verdict, QStringLiteral("03:00")};
    return judgement;
}

// The verdict is derived here so that it cannot contradict the two inputs. Clean needs both a
// match and a health that is no fault: raid(false, Healthy) is Dirty because of the difference
// alone. Without a baseline the callers pass matchesBaseline as false, so that verdict is Dirty
// too, and the summary must look at hasBaseline to tell it from a real difference.
check::RaidJudgement raid(bool matchesBaseline, check::MdHealth health, bool hasBaseline = true)
{
    check::RaidJudgement judgement;
    judgement.hasBaseline = hasBaseline;
    judgement.matchesBaseline = matchesBaseline;
    judgement.health = health;
    judgement.verdict = matchesBaseline && !check::isFault(health) ? check::RaidVerdict::Clean
                                                                   : check::RaidVerdict::Dirty;
    return judgement;
}

// Applies what happened to one row, step by step: "online", "offline", "backup-ok",
// "backup-failed", "backup-none" (probes), "pending", "raid-pending" (checks that run),
// "raid-clean", "raid-differs", "raid-degraded", "raid-rebuilding", "raid-degraded-differs",
// "raid-nobaseline", "raid-degraded-nobaseline" (RAID judgements), "raid-dirty" (a dirty verdict without a judgement),
// "health-ok" and "health-disk" (a health section, the second with /var at 94 %).
void apply(monitor::GridModel& model, int index, const QString& step)
{
    // One fixed time for each step, so what a row expects can depend only on the order of its
    // steps, not on the clock.
    const QDateTime at(QDate(2026, 12, 24), QTime(14, 5, 9));
    remote::ProbeOutcome answered;
    answered.kind = remote::ProbeOutcome::Answered;
    // Both names make the same call: an answer without a backup report. "online" reads well as a
    // first step, "backup-none" after a step that did report a backup.
    if (step == QLatin1String("online") || step == QLatin1String("backup-none")) {
        model.setStatus(index, answer(check::BackupVerdict::NotAvailable), answered, at);
    } else if (step == QLatin1String("backup-ok")) {
        model.setStatus(index, answer(check::BackupVerdict::Succeeded), answered, at);
    } else if (step == QLatin1String("backup-failed")) {
        model.setStatus(index, answer(check::BackupVerdict::Failed), answered, at);
    } else if (step == QLatin1String("offline")) {
        // A refused probe comes with a default judgement, so it carries none of the values that
        // answer() fills in. What an earlier step left in the row is the model's to keep or hide.
        remote::ProbeOutcome refused;
        refused.kind = remote::ProbeOutcome::Refused;
        model.setStatus(index, check::StatusJudgement{}, refused, at);
    } else if (step == QLatin1String("pending")) {
        // No step passes false here or for the RAID flag, so a row that should end up checking has
        // its pending step last.
        model.setStatusPending(index, true);
    } else if (step == QLatin1String("raid-pending")) {
        model.setRaidPending(index, true);
    } else if (step == QLatin1String("raid-clean")) {
        model.setRaidJudgement(index, raid(true, check::MdHealth::Healthy), QString());
    } else if (step == QLatin1String("raid-differs")) {
        model.setRaidJudgement(index, raid(false, check::MdHealth::Healthy), QString());
    } else if (step == QLatin1String("raid-degraded")) {
        model.setRaidJudgement(index, raid(true, check::MdHealth::Degraded), QString());
    } else if (step == QLatin1String("raid-rebuilding")) {
        model.setRaidJudgement(index, raid(true, check::MdHealth::Rebuilding), QString());
    } else if (step == QLatin1String("raid-degraded-differs")) {
        model.setRaidJudgement(index, raid(false, check::MdHealth::Degraded), QString());
    } else if (step == QLatin1String("raid-nobaseline")) {
        model.setRaidJudgement(index, raid(false, check::MdHealth::Healthy, false), QString());
    } else if (step == QLatin1String("raid-degraded-nobaseline")) {
        model.setRaidJudgement(index, raid(false, check::MdHealth::Degraded, false), QString());
    } else if (step == QLatin1String("health-ok") || step == QLatin1String("health-disk")) {
        // An empty df text gives a health section without filesystems, which has to be judged
        // well. The other text adds one filesystem at 94 %.
        const QByteArray df = step == QLatin1String("health-ok") ? "" : "/dev/sda1 ext4 1000 940 60 94% /var\n";
        // The section goes through the real reader and judge with default-constructed thresholds.
        // The row that expects "/var 94 %" therefore depends on those defaults: a warning limit
        // raised above 94 would turn it into a well server.
        model.setHealth(
            index,
            check::judgeHealth(check::readHealthSection("1\n@health\n" + df + "@end\n"), app::HealthThresholds{}));
    } else if (step == QLatin1String("raid-dirty")) {
        // Sets the verdict alone, without the judgement the other RAID steps give. The summary
        // then has no cause to name, and the row for this step expects the plain "RAID dirty".
        model.setRaidVerdict(index, check::RaidVerdict::Dirty, QStringLiteral("the RAID status could not be read"));
    } else {
        // QFAIL returns from apply() only, so the caller goes on with its next step. The failure
        // is recorded all the same, so a mistyped step name cannot pass unnoticed.
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

}  // namespace

// One data-driven test: Qt Test calls summary() once for each row of summary_data(). A row's
// strings are replayed on a fresh GridModel, and the summary of the resulting grid is compared
// with the row's state and tooltip.
class TestTraySummary : public QObject {
    Q_OBJECT

private slots:
    void summary_data()
    {
        // Each server: its domain ("-" for the empty row before the store is read), then its steps.
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<TrayState>("state");
        QTest::addColumn<QString>("toolTip");

        QTest::newRow("no servers") << QStringList{} << TrayState::Well << "No servers";
        // The model holds one row here, but its domain is empty, so it must not be counted as a
        // server.
        QTest::newRow("the empty row before the store is read") << QStringList{"-"} << TrayState::Well << "No servers";
        QTest::newRow("one server, well")
            << QStringList{"web1 online raid-clean"} << TrayState::Well << "1 server: all well";
        QTest::newRow("all well") << QStringList{"web1 online raid-clean", "db2 backup-ok raid-clean"}
                                  << TrayState::Well << "2 servers: all well";
        // db2 has no steps and is only appended. One running probe is enough for the whole tooltip
        // to say "checking", although db2 itself is still waiting.
        QTest::newRow("the first probe runs, the others wait")
            << QStringList{"web1 pending", "db2"} << TrayState::Checking << "2 servers: checking";
        // The state is Checking even with nothing running, because Well would claim something
        // about db2 that no check has found. Only the tooltip tells the two cases apart.
        QTest::newRow("a server not checked yet, no check running")
            << QStringList{"web1 online", "db2"} << TrayState::Checking << "2 servers: not checked yet";
        QTest::newRow("a probe runs over a well server")
            << QStringList{"web1 online pending"} << TrayState::Checking << "1 server: checking";
        QTest::newRow("a RAID re-read runs")
            << QStringList{"web1 online raid-clean raid-pending"} << TrayState::Checking << "1 server: checking";
        // Servers with a fault are named in row order, and the three well ones only add to the
        // count of 5.
        QTest::newRow("the example") << QStringList{"web1 offline", "db2 online raid-differs", "web2 online",
                                                    "db1 online", "mail online"}
                                     << TrayState::Bad << "5 servers: web1 offline, db2 RAID differs";
        // The backup and RAID faults come first and offline last. Once a server is offline, the
        // faults from its last answer are no longer named.
        QTest::newRow("offline names only offline, not the older answer's faults")
            << QStringList{"web1 backup-failed raid-differs offline"} << TrayState::Bad << "1 server: web1 offline";
        QTest::newRow("back online after being offline")
            << QStringList{"web1 offline online raid-clean"} << TrayState::Well << "1 server: all well";
        QTest::newRow("a degraded array")
            << QStringList{"db2 online raid-degraded"} << TrayState::Bad << "1 server: db2 RAID degraded";
        QTest::newRow("a rebuilding array")
            << QStringList{"db2 online raid-rebuilding"} << TrayState::Bad << "1 server: db2 RAID rebuilding";
        // Both faults are in one judgement, but a server gets one RAID text, and the array's
        // health takes precedence over the difference.
        QTest::newRow("degraded and differing: the arrays first")
            << QStringList{"db2 online raid-degraded-differs"} << TrayState::Bad << "1 server: db2 RAID degraded";
        QTest::newRow("dirty without a judgement")
            << QStringList{"db2 online raid-dirty"} << TrayState::Bad << "1 server: db2 RAID dirty";
        QTest::newRow("clean again after dirty")
            << QStringList{"db2 online raid-differs raid-clean"} << TrayState::Well << "1 server: all well";
        // The order of the words is fixed and does not follow the steps: the backup fails first,
        // yet RAID is named first. Two faults of one server are joined by "and", while servers are
        // separated by commas.
        QTest::newRow("two faults of one server") << QStringList{"db2 backup-failed raid-differs"} << TrayState::Bad
                                                  << "1 server: db2 RAID differs and backup failed";
        // A missing report is no evidence of a good backup, so it must not clear an earlier
        // failure. The rows below show the other side: it is no fault after a good backup, and a
        // later success does clear the failure.
        QTest::newRow("no backup report after a failed one keeps the failure")
            << QStringList{"db2 backup-failed backup-none"} << TrayState::Bad << "1 server: db2 backup failed";
        QTest::newRow("a filesystem filling up")
            << QStringList{"web1 online raid-clean health-disk"} << TrayState::Bad << "1 server: web1 /var 94 %";
        QTest::newRow("health well again")
            << QStringList{"web1 online health-disk health-ok"} << TrayState::Well << "1 server: all well";
        QTest::newRow("no backup report after a good one is well")
            << QStringList{"db2 backup-ok backup-none"} << TrayState::Well << "1 server: all well";
        QTest::newRow("a good backup after a failed one")
            << QStringList{"db2 backup-failed backup-ok"} << TrayState::Well << "1 server: all well";
        // Bad outranks Checking, so the tray does not drop a known fault while it is checked
        // again. The running check shows only as "(checking)" behind the faulty server.
        QTest::newRow("a fault checked again stays a fault") << QStringList{"web1 offline pending", "db2 online"}
                                                             << TrayState::Bad << "2 servers: web1 offline (checking)";
        QTest::newRow("a RAID fault being re-read stays a fault")
            << QStringList{"db2 online raid-differs raid-pending"} << TrayState::Bad
            << "1 server: db2 RAID differs (checking)";
        // The judgement applied to db2 has the verdict Dirty, yet the state must stay Well: a
        // missing baseline is a note behind the summary, not a fault.
        QTest::newRow("no baseline is named, but no fault")
            << QStringList{"web1 online raid-clean", "db2 online raid-nobaseline"} << TrayState::Well
            << "2 servers: all well, db2 no baseline";
        QTest::newRow("no baseline beside a fault") << QStringList{"web1 offline", "db2 online raid-nobaseline"}
                                                    << TrayState::Bad << "2 servers: web1 offline, db2 no baseline";
        // A degraded array is a fault with or without a baseline, and naming it replaces the "no
        // baseline" note.
        QTest::newRow("no baseline and degraded: the fault")
            << QStringList{"db2 online raid-degraded-nobaseline"} << TrayState::Bad << "1 server: db2 RAID degraded";
        // Offline hides the note as it hides older faults.
        QTest::newRow("no baseline, then offline")
            << QStringList{"db2 raid-nobaseline offline"} << TrayState::Bad << "1 server: db2 offline";
        // Seven of the eight servers are offline, s3 is not. Five are named in row order and the
        // rest are counted: 7 - 5 = 2 more. The leading 8 still includes s3.
        QTest::newRow("more faults than are named")
            << QStringList{"s1 offline", "s2 offline", "s3 online",  "s4 offline",
                           "s5 offline", "s6 offline", "s7 offline", "s8 offline"}
            << TrayState::Bad << "8 servers: s1 offline, s2 offline, s4 offline, s5 offline, s6 offline and 2 more";
    }

    void summary()
    {
        QFETCH(QStringList, servers);
        QFETCH(TrayState, state);
        QFETCH(QString, toolTip);

        // A new model for each data row, so no state carries over from one row to the next.
        monitor::GridModel model;
        for (const QString& server : servers) {
            const QStringList steps = server.split(QLatin1Char(' '));
            // Read before the append, when the row count equals the index the new row will get: 0
            // for the first server, 1 for the second.
            const int index = model.rowCount();
            model.appendServer(steps[0] == QLatin1String("-") ? QString() : steps[0]);
            for (const QString& step : steps.mid(1))
                apply(model, index, step);
        }
        const monitor::TraySummary summary = monitor::summarizeGrid(model);
        // QCOMPARE leaves the function on a mismatch, so a wrong tooltip is reported instead of a
        // wrong state, not along with it.
        QCOMPARE(summary.toolTip, toolTip);
        QCOMPARE(summary.state, state);
    }
};

// Runs with a QCoreApplication and needs no display, which holds as long as the model and the
// summary use nothing from the GUI.
QTEST_GUILESS_MAIN(TestTraySummary)
#include "tst_traysummary.moc"
