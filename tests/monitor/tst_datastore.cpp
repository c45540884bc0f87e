// Where the monitor's store is. The start from the desktop menu works in the user's data folder
// and offers to create an empty store when there is none; the start from a shell works in its
// working folder and, without a store there, offers the data folder's store or a new one here.

#include "app/DataFolder.h"
#include "monitor/DataStoreStart.h"
#include "monitor/MainWindow.h"
#include "store/ServerCursor.h"
#include "support/RealProbeStarter.h"
#include "support/RecordingMessageBoxes.h"
#include "support/TestStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quorrin;

namespace {

// A path that cannot be examined gives -1, which no real mode can equal, so a missing folder or
// file fails the comparison and is not mistaken for one without permissions.
int modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky: a regular file whose st_mode is 0100600 gives 0600.
    return int(info.st_mode & 07777);
}

// The monitor window on the working folder's store, shown: a cipher of its own, and nothing
// behind its maintenance window and its end.
struct ShownMonitor {
    ShownMonitor() { window.show(); }

    static app::Settings withOwnCipher()
    {
        app::Settings settings;
        settings.cipher = testsupport::randomCipherSettings();
        return settings;
    }
    static monitor::Main::Options inertOptions()
    {
        monitor::Main::Options options;
        options.openMaintenance = [](QWidget*) {};
        options.endProgram = [](int) {};
        return options;
    }

    app::Settings settings = withOwnCipher();
    testsupport::RealProbeStarter starter{settings.programs};
    monitor::Main window{settings, starter, inertOptions()};
};

}  // namespace

class TestDataStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_previousDir;

    // The folder a shell start is made in: empty, and made the working directory.
    QString shellFolder() const { return m_home.filePath(QStringLiteral("shell")); }
    bool enterShellFolder() const
    {
        QDir(shellFolder()).removeRecursively();
        return QDir().mkpath(shellFolder()) && QDir::setCurrent(shellFolder());
    }
    // A store in the data folder holding one server, as the menu's monitor would have left it.
    void storeInDataFolder(const QString& domain) const
    {
        QVERIFY(QDir().mkpath(folder()));
        store::createStore(folder() + QStringLiteral("/Servers.mdb"));
        store::ServerCursor cursor(folder() + QStringLiteral("/Servers.mdb"));
        cursor.open();
        cursor.AddNew();
        cursor.write(store::Field::Domain, domain);
        cursor.Update();
    }
    // The domains of the store the working directory holds.
    static QStringList storedHere()
    {
        QStringList domains;
        store::ServerCursor cursor;
        cursor.open();
        for (; !cursor.AtEOF(); cursor.MoveNext())
            domains << cursor.text(store::Field::Domain);
        return domains;
    }

    QString dataHome() const { return m_home.filePath(QStringLiteral("data")); }
    QString folder() const { return dataHome() + QStringLiteral("/Quorrin"); }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        // Runs before every test function and every data row. The temporary folder lives as long
        // as the test object, so what the row before created has to go, or "no store yet" would
        // not hold.
        QDir(dataHome()).removeRecursively();
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
        m_previousDir = QDir::currentPath();
    }
    void cleanup() { QDir::setCurrent(m_previousDir); }

    void theFolderFollowsXdgDataHome() { QCOMPARE(app::dataStoreFolder(), folder()); }

    void noStoreYet_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes creates the store") << true;
        QTest::newRow("No ends the start") << false;
    }
    void noStoreYet()
    {
        QFETCH(bool, yes);
        testsupport::RecordingMessageBoxes boxes;
        boxes.answerer = [&](const auto&) { return yes ? ui::MessageAnswer::Yes : ui::MessageAnswer::No; };

        const monitor::DataStoreOutcome outcome = monitor::startOnDataStore(app::dataStoreFolder());

        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, int(ui::MessageStyle::YesNoQuestion));
        QVERIFY2(boxes.shown[0].text.contains(folder()), qPrintable(boxes.shown[0].text));
        QCOMPARE(modeOf(folder()), 0700);
        QCOMPARE(QDir::currentPath(), folder());
        const QString storeFile = folder() + QStringLiteral("/Servers.mdb");
        if (!yes) {
            QCOMPARE(outcome.start, monitor::DataStoreStart::Declined);
            QVERIFY(!QFile::exists(storeFile));
            return;
        }
        QCOMPARE(outcome.start, monitor::DataStoreStart::Ready);
        QCOMPARE(modeOf(storeFile), 0600);

        // The monitor opens on it: an empty table, the header row alone, nothing reported.
        ShownMonitor shown;
        QCOMPARE(shown.window.grid().rows(), 2);  // the header and one empty row until the activation
        QTRY_COMPARE(shown.window.grid().rows(), 1);
        QCOMPARE(boxes.shown.size(), 1);
        store::ServerCursor cursor;
        cursor.open();
        QVERIFY(cursor.AtEOF());
    }

    void shellStartWithoutAStoreOffersBoth_data()
    {
        QTest::addColumn<bool>("dataFolderHoldsOne");
        QTest::addColumn<int>("answer");  // ui::MessageAnswer
        QTest::addColumn<int>("start");   // monitor::DataStoreStart
        QTest::addColumn<bool>("inDataFolder");
        QTest::addColumn<QStringList>("servers");  // of the store the monitor works on

        const QStringList web1{QStringLiteral("web1")};
        QTest::newRow("Yes opens the data folder's store")
            << true << int(ui::MessageAnswer::Yes) << int(monitor::DataStoreStart::Ready) << true << web1;
        QTest::newRow("Yes makes the data folder's store when it has none")
            << false << int(ui::MessageAnswer::Yes) << int(monitor::DataStoreStart::Ready) << true << QStringList();
        QTest::newRow("No creates one here")
            << true << int(ui::MessageAnswer::No) << int(monitor::DataStoreStart::Ready) << false << QStringList();
        QTest::newRow("Cancel ends the start") << true << int(ui::MessageAnswer::Cancel)
                                               << int(monitor::DataStoreStart::Declined) << false << QStringList();
    }
    void shellStartWithoutAStoreOffersBoth()
    {
        QFETCH(bool, dataFolderHoldsOne);
        QFETCH(int, answer);
        QFETCH(int, start);
        QFETCH(bool, inDataFolder);
        QFETCH(QStringList, servers);
        if (dataFolderHoldsOne)
            storeInDataFolder(QStringLiteral("web1"));
        QVERIFY(enterShellFolder());
        testsupport::RecordingMessageBoxes boxes;
        boxes.answerer = [&](const auto&) { return ui::MessageAnswer(answer); };

        const monitor::DataStoreOutcome outcome = monitor::startInWorkingFolder(app::dataStoreFolder());

        // One question, naming both folders and whether the data folder has a store.
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, int(ui::MessageStyle::YesNoCancelQuestion));
        const QString& text = boxes.shown[0].text;
        QVERIFY2(text.contains(shellFolder()) && text.contains(folder()), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("none yet")), !dataFolderHoldsOne);
        QCOMPARE(int(outcome.start), start);
        QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
        QCOMPARE(QDir::currentPath(), inDataFolder ? folder() : shellFolder());
        const bool madeHere = QFile::exists(shellFolder() + QStringLiteral("/Servers.mdb"));
        QCOMPARE(madeHere, answer == int(ui::MessageAnswer::No));
        QCOMPARE(QFile::exists(folder() + QStringLiteral("/Servers.mdb")),
                 dataFolderHoldsOne || answer == int(ui::MessageAnswer::Yes));
        if (outcome.start != monitor::DataStoreStart::Ready)
            return;
        QCOMPARE(modeOf(QStringLiteral("Servers.mdb")), 0600);
        QCOMPARE(storedHere(), servers);
        if (!servers.isEmpty())
            return;

        // The monitor opens on the empty store without a further box.
        ShownMonitor shown;
        QTRY_COMPARE(shown.window.grid().rows(), 1);
        QCOMPARE(boxes.shown.size(), 1);
    }

    void shellStartWithAStoreOrInTheDataFolder()
    {
        // A store in the working folder is used without a question.
        QVERIFY(enterShellFolder());
        store::createStore(QStringLiteral("Servers.mdb"));
        testsupport::RecordingMessageBoxes boxes;
        QCOMPARE(monitor::startInWorkingFolder(app::dataStoreFolder()).start, monitor::DataStoreStart::Ready);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(QDir::currentPath(), shellFolder());

        // Started in the data folder itself, the start is the menu's: its question alone.
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QDir::setCurrent(folder()));
        QCOMPARE(monitor::startInWorkingFolder(app::dataStoreFolder()).start, monitor::DataStoreStart::Declined);
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].style, int(ui::MessageStyle::YesNoQuestion));
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/Servers.mdb")));
    }

    void anExistingStoreIsUsedWithoutAsking()
    {
        QVERIFY(QDir().mkpath(folder()));
        // The mode 0750 differs on purpose from the 0700 of a newly made folder, so a start that
        // set the mode again would show below.
        QFile::setPermissions(folder(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                  | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        store::createStore(folder() + QStringLiteral("/Servers.mdb"));
        testsupport::RecordingMessageBoxes boxes;
        const monitor::DataStoreOutcome outcome = monitor::startOnDataStore(app::dataStoreFolder());
        QCOMPARE(outcome.start, monitor::DataStoreStart::Ready);
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(QDir::currentPath(), folder());
        QCOMPARE(modeOf(folder()), 0750);  // a folder that exists is left as it is
    }

    void aFileInTheFoldersPlaceFails()
    {
        QVERIFY(QDir().mkpath(dataHome()));
        // Only the parent is a folder. A plain file takes the store folder's name, so the folder
        // can be neither created nor entered.
        QFile file(folder());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        testsupport::RecordingMessageBoxes boxes;
        const monitor::DataStoreOutcome outcome = monitor::startOnDataStore(app::dataStoreFolder());
        QCOMPARE(outcome.start, monitor::DataStoreStart::Failed);
        QVERIFY2(outcome.failure.contains(folder()), qPrintable(outcome.failure));
        QVERIFY(boxes.shown.isEmpty());
        // A failed start leaves the process where it was.
        QCOMPARE(QDir::currentPath(), m_previousDir);
    }
};

QTEST_MAIN(TestDataStore)
#include "tst_datastore.moc"
