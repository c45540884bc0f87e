// The desktop notifications on a session bus of the test's own, received by a notification
// service that this test is and that never lets a notification expire: each server's aspect has
// one notification replaced in place, the start one summary, and the ids hold across restarts
// through the real history file.

#include "alerts/Alerts.h"
#include "alerts/HistoryFeed.h"
#include "history/History.h"
#include "support/SessionBus.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorrin;
using alerts::State;
using Service = testsupport::RecordingNotifications;

namespace {

constexpr int kCallMs = 15000;
const QString kDetail = QStringLiteral("md0 degraded");

alerts::ServerObservation raid(const QString& domain, State state)
{
    alerts::ServerObservation observation;
    observation.domain = domain;
    observation.time = QDateTime::currentDateTime();
    observation.raid = alerts::AspectObservation{state, QStringLiteral("md0 degraded, sdb1 failed"),
                                                 alerts::isBad(state) ? kDetail : QString()};
    return observation;
}

alerts::ServerObservation status(const QString& domain, State state)
{
    alerts::ServerObservation observation;
    observation.domain = domain;
    observation.time = QDateTime::currentDateTime();
    observation.status = alerts::AspectObservation{state, QStringLiteral("connection refused")};
    return observation;
}

// One run of the monitor's observation path: the history and the alerts, made in the order the
// monitor window makes them, over the same file.
struct Run {
    explicit Run(const QString& file, QStringList* reports = nullptr)
        : history(history::History::Options{file, history::History::kDefaultDays, {}}),
          alerts(app::AlertSettings{true, QString()},
                 alerts::AlertOptions{[reports](const QString& line) {
                                          if (reports)
                                              *reports << line;
                                      },
                                      {},
                                      alerts::kAlertCommandTimeLimit,
                                      file}),
          feed(history), fanOut(alerts::RebootRule(), {&feed, &alerts})
    { }

    // The observations of one cycle and its end; true when the service answered every call.
    bool cycle(const QList<alerts::ServerObservation>& observations)
    {
        for (const alerts::ServerObservation& observation : observations)
            fanOut.observe(observation);
        fanOut.observationsComplete();
        return QTest::qWaitFor([&] { return alerts.notifier()->pendingCalls() == 0; }, kCallMs);
    }

    history::History history;
    alerts::Alerts alerts;
    alerts::HistoryFeed feed;
    alerts::ObservationFanOut fanOut;
};

}  // namespace

class TestDesktopNotifier : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::PrivateSessionBus> m_bus;
    std::unique_ptr<Service> m_service;
    std::unique_ptr<QTemporaryDir> m_dir;

    QString historyFile() const { return m_dir->filePath(QStringLiteral("Quorrin/history.sqlite")); }

private slots:
    void init()
    {
        QUORRIN_SKIP_WITHOUT_SESSION_BUS();
        m_bus = std::make_unique<testsupport::PrivateSessionBus>();
        QVERIFY2(m_bus->start(), qPrintable(m_bus->errorString()));
        m_service = std::make_unique<Service>();
        QVERIFY2(m_service->registerOn(m_bus->address()), qPrintable(m_service->errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        m_service.reset();
        m_bus.reset();
        m_dir.reset();
    }

    // An array that an earlier run saw degrade: five starts leave one summary of it, at normal
    // urgency; a start that finds it mended takes the summary away.
    void startsWithAKnownFaultLeaveOneSummary()
    {
        {
            // The run in which it degraded, without notifications: the history knows it.
            history::History history(history::History::Options{historyFile(), history::History::kDefaultDays, {}});
            alerts::HistoryFeed feed(history);
            feed.observe(raid(QStringLiteral("db2"), State::RaidDegraded));
            feed.observationsComplete();
        }
        for (int start = 0; start < 5; ++start) {
            Run run(historyFile());
            QVERIFY(run.cycle(
                {raid(QStringLiteral("db2"), State::RaidDegraded), status(QStringLiteral("db2"), State::Online)}));
        }
        QCOMPARE(m_service->calls.size(), 5);
        QCOMPARE(m_service->shown.size(), 1);
        const Service::Call summary = m_service->shown.first();
        QCOMPARE(summary.summary, QStringLiteral("At start: db2 RAID degraded"));
        QVERIFY2(summary.body.startsWith(QStringLiteral("db2 RAID degraded (known since ")), qPrintable(summary.body));
        QCOMPARE(Service::urgencyOf(summary), 1);
        const uint id = m_service->shown.firstKey();
        QCOMPARE(m_service->calls[0].replacesId, 0u);
        for (qsizetype i = 1; i < m_service->calls.size(); ++i)
            QCOMPARE(m_service->calls[i].replacesId, id);
        QVERIFY(m_service->closed.isEmpty());

        Run mended(historyFile());
        QVERIFY(mended.cycle({raid(QStringLiteral("db2"), State::RaidMatches)}));
        QCOMPARE(m_service->calls.size(), 5);
        QCOMPARE(m_service->closed, QList<uint>{id});
        QVERIFY(m_service->shown.isEmpty());
    }

    // A fault new at start (the history held another state, or another detail of it) is critical.
    void aStartWithANewFaultIsCritical_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("beforeDetail");
        QTest::addColumn<QString>("line");
        QTest::newRow("was matching") << int(State::RaidMatches) << QString() << "db2 RAID degraded (was matches)";
        QTest::newRow("another array degraded") << int(State::RaidDegraded) << "md1 degraded"
                                                << "db2 RAID degraded (was degraded)";
    }

    void aStartWithANewFaultIsCritical()
    {
        QFETCH(int, before);
        QFETCH(QString, beforeDetail);
        QFETCH(QString, line);
        {
            history::History history(history::History::Options{historyFile(), history::History::kDefaultDays, {}});
            history.observe(
                QStringLiteral("db2"), QStringLiteral("raid"),
                history::Seen{alerts::stateName(State(before)), alerts::isBad(State(before)), QString(), beforeDetail},
                QDateTime::currentDateTime());
        }
        Run run(historyFile());
        QVERIFY(run.cycle({raid(QStringLiteral("db2"), State::RaidDegraded)}));
        QCOMPARE(m_service->calls.size(), 1);
        QCOMPARE(Service::urgencyOf(m_service->calls[0]), 2);
        QVERIFY2(m_service->calls[0].body.startsWith(line), qPrintable(m_service->calls[0].body));
    }

    // After the start each server's aspect has a notification of its own, replaced in place by
    // its next change, critical only for a change to a bad state; with a history file the ids
    // hold across a restart, without one for the run. A notification that the user closed is
    // replaced by a new one, whose id is kept from then on.
    void eachServersAspectIsReplacedInPlace_data()
    {
        QTest::addColumn<bool>("withFile");
        QTest::newRow("with a history file") << true;
        QTest::newRow("without a usable history file") << false;
    }

    void eachServersAspectIsReplacedInPlace()
    {
        QFETCH(bool, withFile);
        const QString a = QStringLiteral("a");
        const QString b = QStringLiteral("b");
        const QString file = withFile ? historyFile() : QString();
        uint idOfA = 0;
        uint idOfB = 0;
        {
            Run run(file);
            QVERIFY(run.cycle({status(a, State::Online), status(b, State::Online)}));
            QCOMPARE(m_service->calls.size(), 0);  // a start with nothing to tell

            QVERIFY(run.cycle({status(a, State::Offline), status(b, State::Online)}));
            QVERIFY(run.cycle({status(a, State::Offline), status(b, State::Offline)}));
            QCOMPARE(m_service->calls.size(), 2);
            QCOMPARE(m_service->shown.size(), 2);
            QCOMPARE(m_service->calls[1].replacesId, 0u);  // b's is not a's
            QCOMPARE(Service::urgencyOf(m_service->calls[0]), 2);
            QCOMPARE(Service::urgencyOf(m_service->calls[1]), 2);
            idOfA = m_service->shown.firstKey();
            idOfB = m_service->shown.lastKey();

            // a recovers: its notification says so at normal urgency, b's stays.
            QVERIFY(run.cycle({status(a, State::Online), status(b, State::Offline)}));
            QCOMPARE(m_service->calls.last().replacesId, idOfA);
            QCOMPARE(Service::urgencyOf(m_service->calls.last()), 1);
            QCOMPARE(m_service->shown.value(idOfA).summary, QStringLiteral("a back online"));
            QCOMPARE(m_service->shown.value(idOfB).summary, QStringLiteral("b offline"));

            // Two changes sent before the first is answered: the second waits for its id.
            run.fanOut.observe(raid(a, State::RaidDegraded));
            run.fanOut.observationsComplete();
            run.fanOut.observe(raid(a, State::RaidMatches));
            QVERIFY(run.cycle({}));
            QCOMPARE(m_service->shown.size(), 3);
            QCOMPARE(m_service->calls.last().replacesId, m_service->shown.lastKey());
            QCOMPARE(m_service->shown.last().summary, QStringLiteral("a RAID matches again"));

            // The user closes a's status notification: its next change gets a new id.
            m_service->shown.remove(idOfA);
            QVERIFY(run.cycle({status(a, State::Offline)}));
            QCOMPARE(m_service->calls.last().replacesId, idOfA);
            QVERIFY(!m_service->shown.contains(idOfA));
            idOfA = m_service->shown.lastKey();
            QVERIFY(run.cycle({status(a, State::Online)}));
            QCOMPARE(m_service->calls.last().replacesId, idOfA);
        }
        // A restart: b is still offline (the start's summary), then a goes offline again.
        Run again(file);
        QVERIFY(again.cycle({status(a, State::Online), status(b, State::Offline)}));
        QCOMPARE(m_service->calls.last().summary, QStringLiteral("At start: b offline"));
        QCOMPARE(Service::urgencyOf(m_service->calls.last()), withFile ? 1 : 2);
        QVERIFY(again.cycle({status(a, State::Offline), status(b, State::Offline)}));
        QCOMPARE(m_service->calls.last().replacesId, withFile ? idOfA : 0u);
        QCOMPARE(m_service->shown.value(idOfB).summary, QStringLiteral("b offline"));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
