// Peak memory of the real quorrin-monitor with 10,000 stored servers: the program runs on the
// offscreen platform in a folder of its own, with a settings file whose PlinkProgram is the
// system's "false", so that every probe of its first cycle ends at once with no answer (each row ends
// "!!!Offline!!!" in red, every server having been visited). When the program has gone idle after
// that cycle, its peak resident set (VmHWM of /proc/<pid>/status) is read. Goal: under 64 MiB.
//
// For comparison the same is measured with an empty store: what Qt and the program need anyway.
// Run: bench_memory [records]

#include "store/Cipher.h"
#include "store/ServerCursor.h"
#include "support/BenchSupport.h"
#include "support/BulkStore.h"
#include "support/SshServers.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

using namespace quorrin;

namespace {

using Run = benchsupport::IdleMonitor;

// Runs the monitor on a store of `records` servers until it has gone idle; its memory then.
std::optional<Run> runMonitor(int records, QString* why)
{
    QTemporaryDir dir;
    *why = QStringLiteral("cannot prepare the monitor's folder and store");
    if (!dir.isValid())
        return std::nullopt;
    const store::CipherSettings cipher = testsupport::randomCipherSettings();
    const QString config = dir.filePath(QStringLiteral("config/Quorrin"));
    QDir().mkpath(config);
    QFile settings(config + QStringLiteral("/RemoteServerMonitor.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return std::nullopt;
    settings.write(
        testsupport::settingsIni(cipher, "PlinkProgram=" + QFile::encodeName(testsupport::silentClient()) + "\n"));
    settings.close();
    const QString storeFile = dir.filePath(QStringLiteral("Servers.mdb"));
    store::createStore(storeFile);
    const std::optional<QByteArray> password = store::encipher(QStringLiteral("Bench-Password-1"), cipher);
    if (!password || !testsupport::fillStore(storeFile, records, [&](int i) {
            return testsupport::BulkServer{"server" + QByteArray::number(i).rightJustified(5, '0') + ".example.com",
                                           "10.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250),
                                           "22", *password, QByteArray(testsupport::kDefaultMdstat)};
        }))
        return std::nullopt;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("HOME"), dir.path());
    return benchsupport::runMonitorUntilIdle(QStringLiteral(QUORRIN_MONITOR_PROGRAM), dir.path(), environment, 600000,
                                             why);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int records = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;

    QString why;
    const std::optional<Run> empty = runMonitor(0, &why);
    const std::optional<Run> full = empty ? runMonitor(records, &why) : std::nullopt;
    if (!empty || !full) {
        std::fprintf(stderr, "the monitor did not run to an idle state: %s\n", qPrintable(why));
        return 1;
    }
    std::printf(
        "quorrin-monitor (offscreen), peak resident memory (VmHWM) once idle after activation and the first cycle:\n");
    std::printf("  empty store:        %7.1f MiB peak, %7.1f MiB resident\n", double(empty->peakKiB) / 1024,
                double(empty->residentKiB) / 1024);
    std::printf("  %5d servers:       %7.1f MiB peak, %7.1f MiB resident (idle %.1f s after start)\n", records,
                double(full->peakKiB) / 1024, double(full->residentKiB) / 1024, full->idleAfterMs / 1000);
    std::printf("  cost of the servers: %6.1f MiB, %.0f bytes per server\n",
                double(full->peakKiB - empty->peakKiB) / 1024, double(full->peakKiB - empty->peakKiB) * 1024 / records);
    std::printf("goal: under 64 MiB with %d servers\n", records);
    benchsupport::printFigure(QStringLiteral("peak memory of the monitor with %1 servers").arg(records),
                              QStringLiteral("%1 MiB (empty store %2 MiB; %3 KiB a server)")
                                  .arg(double(full->peakKiB) / 1024, 0, 'f', 1)
                                  .arg(double(empty->peakKiB) / 1024, 0, 'f', 1)
                                  .arg(double(full->peakKiB - empty->peakKiB) / records, 0, 'f', 2),
                              QStringLiteral("< 64 MiB"), full->peakKiB < qint64(64) * 1024);
    std::fflush(stdout);
    return 0;
}
