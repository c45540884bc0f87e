// The slots of probes run side by side, over the scripted probe starter: the order of the
// deliveries whatever the order of the ends, how many run at once, entries without a probe,
// starts held by a pause and by a delivery that waits, Skip, a stop and a capture that cannot be
// made.
#include "check/ProbeScheduler.h"
#include "support/FakeProbeStarter.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QtTest>

using namespace quorrin;
using check::ProbeScheduler;
using remote::ProbeOutcome;
using testsupport::FakeProbeStarter;
using testsupport::FakeScript;

namespace {

// One delivered entry: its index, its outcome and its answer.
struct Delivered {
    int index = -1;
    ProbeOutcome::Kind kind = ProbeOutcome::Other;
    QByteArray captured;
};

class Run {
public:
    explicit Run(FakeProbeStarter& starter) : scheduler(starter) { }

    // The entries' hosts in order; an empty host is an entry without a probe.
    void start(int concurrency, const QStringList& hosts)
    {
        QObject::connect(&scheduler, &ProbeScheduler::drained, &scheduler, [this] { drained = true; });
        scheduler.start(
            concurrency,
            [this, hosts](int index) -> std::optional<ProbeScheduler::Next> {
                if (index >= hosts.size())
                    return std::nullopt;
                takenWhileRunning.append(scheduler.running());
                ProbeScheduler::Next next;
                if (!hosts[index].isEmpty()) {
                    remote::ProbeRequest request;
                    request.credentials.host = hosts[index];
                    request.captureFile = captureFolder.filePath(QStringLiteral("~mirl-%1.tmp").arg(index));
                    next.request = request;
                }
                return next;
            },
            [this](int index, remote::StartedProbe* probe) {
                Delivered entry;
                entry.index = index;
                if (probe) {
                    QVERIFY(probe->isFinished());
                    entry.kind = probe->outcome().kind;
                    entry.captured = probe->captured().value_or(QByteArray());
                }
                delivered.append(entry);
                if (onDeliver)
                    onDeliver(index);
            });
    }
    QList<int> indexes() const
    {
        QList<int> result;
        for (const Delivered& entry : delivered)
            result.append(entry.index);
        return result;
    }

    QTemporaryDir captureFolder;
    ProbeScheduler scheduler;
    QList<Delivered> delivered;
    QList<int> takenWhileRunning;  // how many probes ran as each entry was taken
    std::function<void(int)> onDeliver;
    bool drained = false;
};

}  // namespace

class ProbeSchedulerTest : public QObject {
    Q_OBJECT

private slots:
    void deliversInOrderOfTaking_data();
    void deliversInOrderOfTaking();
    void pauseHoldsStartsAndDeliveries();
    void deliveryThatWaitsHoldsStartsNotEnds();
    void skipEndsTheRunningProbes();
    void stopEndsEverythingAtOnce();
    void captureThatCannotBeMadeTakesNoFurtherEntry();
};

void ProbeSchedulerTest::deliversInOrderOfTaking_data()
{
    QTest::addColumn<int>("concurrency");
    QTest::addColumn<QList<int>>("delays");  // per host; -2: an entry without a probe
    QTest::addColumn<int>("mostAtOnce");
    QTest::addColumn<QList<int>>("takenWhileRunning");

    // One at a time, entry k is delivered before entry k+1 is taken.
    QTest::newRow("n=1") << 1 << QList<int>{30, 0, 10} << 1 << QList<int>{0, 0, 0};
    // Side by side, the later ones end first and wait for the first.
    QTest::newRow("n=3, ends reversed") << 3 << QList<int>{90, 40, 0, 0} << 3 << QList<int>{0, 1, 2, 2};
    // More slots than entries.
    QTest::newRow("n=8") << 8 << QList<int>{20, 10, 0} << 3 << QList<int>{0, 1, 2};
    // An entry without a probe at the front is delivered before any further entry is taken; one
    // behind a running probe waits for it.
    QTest::newRow("no probe first and between") << 2 << QList<int>{-2, 40, -2, 0} << 2 << QList<int>{0, 0, 1, 1};
}

void ProbeSchedulerTest::deliversInOrderOfTaking()
{
    QFETCH(int, concurrency);
    QFETCH(QList<int>, delays);
    QFETCH(int, mostAtOnce);
    QFETCH(QList<int>, takenWhileRunning);

    FakeProbeStarter starter;
    QStringList hosts;
    for (int i = 0; i < delays.size(); ++i) {
        const QString host = delays[i] == -2 ? QString() : QStringLiteral("h%1").arg(i);
        hosts.append(host);
        if (!host.isEmpty())
            starter.script(host, FakeScript::answer("answer of " + host.toUtf8(), delays[i]));
    }
    Run run(starter);
    run.start(concurrency, hosts);
    QTRY_VERIFY(run.drained);

    QCOMPARE(run.indexes(), QList<int>({0, 1, 2, 3}).mid(0, delays.size()));
    for (const Delivered& entry : run.delivered) {
        const QString host = hosts[entry.index];
        QCOMPARE(entry.captured, host.isEmpty() ? QByteArray() : "answer of " + host.toUtf8());
        QCOMPARE(entry.kind, host.isEmpty() ? ProbeOutcome::Other : ProbeOutcome::Answered);
    }
    QCOMPARE(starter.mostAtOnce(), mostAtOnce);
    QCOMPARE(run.takenWhileRunning, takenWhileRunning);
    QCOMPARE(starter.alive(), 0);
    QCOMPARE(QDir(run.captureFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void ProbeSchedulerTest::pauseHoldsStartsAndDeliveries()
{
    FakeProbeStarter starter;
    for (const char* host : {"a", "b", "c"})
        starter.script(QString::fromLatin1(host), FakeScript::answer("ok", 0));
    Run run(starter);
    run.scheduler.setPaused(true);
    run.start(2, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QTest::qWait(50);
    QCOMPARE(starter.requests().size(), 0);
    QVERIFY(run.scheduler.isActive());

    run.onDeliver = [&run](int index) {
        if (index == 0)
            run.scheduler.setPaused(true);  // held again after the first
    };
    run.scheduler.setPaused(false);
    QTRY_COMPARE(run.delivered.size(), 1);
    QTRY_COMPARE(starter.running(), 0);
    QTest::qWait(50);
    // b ended meanwhile and waits; c has not started.
    QCOMPARE(run.delivered.size(), 1);
    QCOMPARE(starter.startedHosts(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    run.scheduler.setPaused(false);
    QTRY_VERIFY(run.drained);
    QCOMPARE(run.indexes(), QList<int>({0, 1, 2}));
}

// A prompt in a delivery: the probes already running end into their slots meanwhile, none
// starts, and once it returns the waiting ends are delivered in order.
void ProbeSchedulerTest::deliveryThatWaitsHoldsStartsNotEnds()
{
    FakeProbeStarter starter;
    starter.script(QStringLiteral("a"), FakeScript::answer("a", 0));
    starter.script(QStringLiteral("b"), FakeScript::answer("b", 10));
    starter.script(QStringLiteral("c"), FakeScript::answer("c", 10));
    starter.script(QStringLiteral("d"), FakeScript::answer("d", 0));
    Run run(starter);
    int runningAfterPrompt = -1;
    int startedAfterPrompt = -1;
    run.onDeliver = [&](int index) {
        if (index != 0)
            return;
        QEventLoop prompt;
        QTimer::singleShot(150, &prompt, &QEventLoop::quit);
        prompt.exec();
        runningAfterPrompt = run.scheduler.running();
        startedAfterPrompt = int(starter.requests().size());
    };
    run.start(3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
    QTRY_VERIFY(run.drained);
    QCOMPARE(runningAfterPrompt, 0);  // b and c ended during the prompt
    QCOMPARE(startedAfterPrompt, 3);  // d waited for its end
    QCOMPARE(run.indexes(), QList<int>({0, 1, 2, 3}));
}

void ProbeSchedulerTest::skipEndsTheRunningProbes()
{
    FakeProbeStarter starter;
    starter.script(QStringLiteral("hung"), FakeScript::hanging("12345\n"));
    starter.script(QStringLiteral("quick"), FakeScript::answer("quick", 0));
    Run run(starter);
    run.start(2, {QStringLiteral("hung"), QStringLiteral("hung"), QStringLiteral("quick")});
    QTRY_COMPARE(starter.running(), 2);
    run.scheduler.skip();
    QTRY_VERIFY(run.drained);
    QCOMPARE(starter.skipped(), 2);
    QCOMPARE(run.delivered.size(), 3);
    QCOMPARE(run.delivered[0].kind, ProbeOutcome::Skipped);
    QCOMPARE(run.delivered[0].captured, QByteArray("12345\n"));  // what it wrote before Skip
    QCOMPARE(run.delivered[1].kind, ProbeOutcome::Skipped);
    QCOMPARE(run.delivered[2].kind, ProbeOutcome::Answered);  // started after Skip: not reached
}

void ProbeSchedulerTest::stopEndsEverythingAtOnce()
{
    FakeProbeStarter starter;
    starter.script(QStringLiteral("hung"), FakeScript::hanging("partial"));
    starter.script(QStringLiteral("quick"), FakeScript::answer("quick", 0));
    Run run(starter);
    // Stopped from inside the delivery of the first, with two more running.
    run.onDeliver = [&run](int) { run.scheduler.stop(); };
    run.start(3, {QStringLiteral("quick"), QStringLiteral("hung"), QStringLiteral("hung"), QStringLiteral("quick")});
    QTRY_COMPARE(run.delivered.size(), 1);
    QVERIFY(!run.scheduler.isActive());
    QCOMPARE(starter.alive(), 0);
    QCOMPARE(starter.requests().size(), 3);
    QTest::qWait(50);
    QVERIFY(!run.drained);
    QCOMPARE(run.delivered.size(), 1);
    QCOMPARE(QDir(run.captureFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // A new run on the same scheduler starts afresh.
    Run again(starter);
    again.start(1, {QStringLiteral("quick")});
    QTRY_VERIFY(again.drained);
    QCOMPARE(again.indexes(), QList<int>({0}));
}

void ProbeSchedulerTest::captureThatCannotBeMadeTakesNoFurtherEntry()
{
    FakeProbeStarter starter;
    for (const char* host : {"a", "b", "c"})
        starter.script(QString::fromLatin1(host), FakeScript::answer("ok", 20));
    Run run(starter);
    // The second entry's capture is a folder: it cannot be made.
    QVERIFY(QDir(run.captureFolder.path()).mkdir(QStringLiteral("~mirl-1.tmp")));
    run.start(3, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QTRY_VERIFY(run.drained);
    QCOMPARE(starter.requests().size(), 2);
    QCOMPARE(run.indexes(), QList<int>({0, 1}));
    QCOMPARE(run.delivered[0].kind, ProbeOutcome::Answered);
}

QTEST_GUILESS_MAIN(ProbeSchedulerTest)
#include "tst_probescheduler.moc"
