// The start from the desktop menu: the monitor works in the user's data folder and offers to
// create an empty store when there is none.

#include "app/DataFolder.h"
#include "monitor/DataStoreStart.h"
#include "monitor/MainWindow.h"
#include "remote/ClientProbeStarter.h"
#include "store/ServerCursor.h"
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

int modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

}  // namespace

class TestDataStore : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_previousDir;

    QString dataHome() const { return m_home.filePath(QStringLiteral("data")); }
    QString folder() const { return dataHome() + QStringLiteral("/Quorrin"); }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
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
        app::Settings settings;
        settings.cipher = testsupport::randomCipherSettings();
        monitor::Main::Options options;
        options.openMaintenance = [](QWidget*) {};
        options.endProgram = [](int) {};
        remote::ClientProbeStarter starter(settings.programs);
        monitor::Main window(settings, starter, options);
        window.show();
        QCOMPARE(window.grid().rows(), 2);  // the header and one empty row until the activation
        QTRY_COMPARE(window.grid().rows(), 1);
        QCOMPARE(boxes.shown.size(), 1);
        store::ServerCursor cursor;
        cursor.open();
        QVERIFY(cursor.AtEOF());
    }

    void anExistingStoreIsUsedWithoutAsking()
    {
        QVERIFY(QDir().mkpath(folder()));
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
        QFile file(folder());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        testsupport::RecordingMessageBoxes boxes;
        const monitor::DataStoreOutcome outcome = monitor::startOnDataStore(app::dataStoreFolder());
        QCOMPARE(outcome.start, monitor::DataStoreStart::Failed);
        QVERIFY2(outcome.failure.contains(folder()), qPrintable(outcome.failure));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(QDir::currentPath(), m_previousDir);
    }
};

QTEST_MAIN(TestDataStore)
#include "tst_datastore.moc"
