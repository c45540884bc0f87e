// The real programs as processes, without a display: quorrin-store's private store and its
// warning, and the monitor (on the offscreen platform) warning about a store that others can read.

#include "store/ServerCursor.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr int kProgramMs = 30000;

unsigned fileMode(const QString& path)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 01000000;
    return info.st_mode & 07777;
}

struct Finished {
    bool ok = false;  // ended by itself
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A working directory with its own settings folder, and the programs run in it.
class ProgramRun {
public:
    bool isValid() const { return m_dir.isValid() && QDir(m_dir.path()).mkpath(QStringLiteral("work")); }
    QString workPath() const { return m_dir.filePath(QStringLiteral("work")); }
    QString storeFile() const { return QDir(workPath()).filePath(QStringLiteral("Servers.mdb")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    // Runs the program to its end; shell, when given, is a sh command that execs "$@" (to set a
    // umask first, say).
    Finished run(const QString& program, const QStringList& arguments, const QByteArray& input = QByteArray(),
                 const QString& shell = QString())
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(workPath());
        if (shell.isEmpty())
            process.start(program, arguments);
        else
            process.start(QStringLiteral("sh"),
                          QStringList{QStringLiteral("-c"), shell, QStringLiteral("sh"), program} + arguments);
        process.write(input);
        process.closeWriteChannel();
        Finished result;
        result.ok = process.waitForFinished(kProgramMs) && process.exitStatus() == QProcess::NormalExit;
        if (!result.ok) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private:
    QTemporaryDir m_dir;
};

const QString kStore = QStringLiteral(QUORRIN_STORE_PROGRAM);

}  // namespace

class TestPrograms : public QObject {
    Q_OBJECT

private slots:
    void initStoreIsPrivateWhateverTheUmask();
    void storeThatOthersCanReadIsReportedOnce_data();
    void storeThatOthersCanReadIsReportedOnce();
};

void TestPrograms::initStoreIsPrivateWhateverTheUmask()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const Finished init = run.run(kStore, {QStringLiteral("init")}, {}, QStringLiteral("umask 000; exec \"$@\""));
    QVERIFY2(init.ok && init.exitCode == 0, init.err.constData());
    QCOMPARE(fileMode(run.storeFile()), 0600u);
    QCOMPARE(QDir(run.workPath()).entryList(QDir::Files), QStringList{QStringLiteral("Servers.mdb")});
}

void TestPrograms::storeThatOthersCanReadIsReportedOnce_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("private store") << 0600 << false;
    QTest::newRow("store others can read") << 0644 << true;
}

void TestPrograms::storeThatOthersCanReadIsReportedOnce()
{
    QFETCH(int, mode);
    QFETCH(bool, warned);
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.run(kStore, {QStringLiteral("init")}).exitCode == 0);
    QVERIFY(::chmod(QFile::encodeName(run.storeFile()).constData(), mode_t(mode)) == 0);

    const Finished added = run.run(kStore, {QStringLiteral("add"), QStringLiteral("alpha")}, "Some-Password-1\n");
    QVERIFY2(added.ok && added.exitCode == 0, added.err.constData());
    QCOMPARE(added.err.count("chmod 600"), warned ? 1 : 0);
    if (warned)
        QVERIFY2(added.err.startsWith("quorrin-store: warning: the server store " + QFile::encodeName(run.storeFile())),
                 added.err.constData());
    // Saying so changes nothing: the mode is the administrator's to fix.
    QCOMPARE(fileMode(run.storeFile()), unsigned(mode));
}

QTEST_GUILESS_MAIN(TestPrograms)
#include "tst_programs.moc"
