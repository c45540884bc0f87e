#include "remote/OpenSshHostKeyCheck.h"

#include "files/WholeFile.h"
#include "remote/Client.h"
#include "remote/Invocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace quorrin::remote {

namespace {

// The host-key algorithms that present a key of the type: an RSA key signs with SHA-2.
QString algorithmsOf(const QString& type)
{
    if (type == QLatin1String("ssh-rsa"))
        return QStringLiteral("rsa-sha2-512,rsa-sha2-256,ssh-rsa");
    return type;
}

QByteArray salt()
{
    QByteArray bytes(20, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// The line of a known_hosts file, counted from 1.
QByteArray fileLine(const QString& path, int number)
{
    QFile file(path);
    if (number < 1 || !file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    return number <= lines.size() ? lines.at(number - 1) : QByteArray();
}

}  // namespace

OpenSshHostKeyCheck::OpenSshHostKeyCheck(const Client& client, const store::LoginCredentials& credentials,
                                         ProgramSettings programs)
    : HostKeyCheck(client, credentials), m_programs(std::move(programs))
{ }

QStringList OpenSshHostKeyCheck::common() const
{
    // No login is tried: the host key is checked before any, and nothing else is wanted.
    QStringList options{QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                        QStringLiteral("-o"), QStringLiteral("PreferredAuthentications=none"),
                        QStringLiteral("-o"), QStringLiteral("ControlPath=none")};
    if (m_credentials.portStored)
        options << QStringLiteral("-p") << m_credentials.port;
    return options;
}

void OpenSshHostKeyCheck::learnConfig(const std::function<void(const SshHostConfig&)>& then,
                                      const std::function<void(const QString&)>& failed)
{
    runStep(m_client.loginQuery(m_credentials), [this, then, failed](const StepEnd& end) {
        const SshHostConfig config = readSshConfig(end.output);
        if (end.exitStatus != 0 || config.hostName.isEmpty() || config.userKnownHostsFiles.isEmpty()) {
            failed(QStringLiteral("ssh -G cannot tell the configuration of %1: %2")
                       .arg(m_credentials.host,
                            end.started ? QString::fromUtf8(end.errorOutput).trimmed() : failureOf(end)));
            return;
        }
        then(config);
    });
}

void OpenSshHostKeyCheck::check(const SshHostConfig& config, const std::function<void(const HostKeyReading&)>& then)
{
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes")};
    arguments << common() << QStringLiteral("--") << m_credentials.host << QStringLiteral("true");
    runStep({m_programs.sshProgram, arguments}, [this, config, then](const StepEnd& end) {
        HostKeyReading reading;
        reading.destination = destinationText(config.hostName, config.port);
        reading.place = config.userKnownHostsFiles.first();
        const QString text = QString::fromUtf8(end.errorOutput);
        const std::optional<PresentedKey> presented = sshPresentedKey(text);
        if (!presented || end.timedOut) {
            reading.failure = failureOf(end);
            then(reading);
            return;
        }
        reading.key = *presented;
        if (text.contains(QLatin1String("REMOTE HOST IDENTIFICATION HAS CHANGED"))) {
            reading.state = HostKeyReading::State::Changed;
            static const QRegularExpression offending(QStringLiteral("Offending \\S+ key in (.+):([0-9]+)\\s*\\n"));
            const QRegularExpressionMatch match = offending.match(text);
            if (match.hasMatch()) {
                if (const std::optional<HostKey> old = knownHostsKey(
                        fileLine(match.captured(1), match.captured(2).toInt())))
                    reading.oldFingerprint = sha256Fingerprint(old->blob);
            }
        } else if (text.contains(QLatin1String("Host key verification failed"))) {
            reading.state = HostKeyReading::State::Unknown;
        } else {
            reading.state = HostKeyReading::State::Known;
        }
        then(reading);
    });
}

void OpenSshHostKeyCheck::startReading()
{
    learnConfig(
        [this](const SshHostConfig& config) {
            check(config, [this](const HostKeyReading& reading) { endReading(reading); });
        },
        [this](const QString& why) {
            HostKeyReading reading;
            reading.failure = why;
            endReading(reading);
        });
}

void OpenSshHostKeyCheck::startStoring(const PresentedKey& shown, bool replaceConfirmed)
{
    learnConfig(
        [this, shown, replaceConfirmed](const SshHostConfig& config) { fetch(config, shown, replaceConfirmed); },
        [this](const QString& why) {
            HostKeyStoring storing;
            storing.failure = why;
            endStoring(storing);
        });
}

void OpenSshHostKeyCheck::fetch(const SshHostConfig& config, const PresentedKey& shown, bool replaceConfirmed)
{
    // Named by this program, not by the application's name (the monitor's holds spaces).
    m_fetchFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorrin-hostkey-XXXXXX"));
    if (!m_fetchFolder->isValid()) {
        HostKeyStoring storing;
        storing.failure = QStringLiteral("no private folder for the host key: ") + m_fetchFolder->errorString();
        endStoring(storing);
        return;
    }
    const QString fetched = m_fetchFolder->filePath(QStringLiteral("known_hosts"));
    // ssh's own route to the server (its configuration's host name, port, proxies), with a file
    // of its own in which it accepts the key it is presented, of the shown key's type.
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
                          QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + sshPathValue(fetched),
                          QStringLiteral("-o"), QStringLiteral("GlobalKnownHostsFile=none"),
                          QStringLiteral("-o"), QStringLiteral("HashKnownHosts=no"),
                          QStringLiteral("-o"), QStringLiteral("CheckHostIP=no"),
                          QStringLiteral("-o"), QStringLiteral("HostKeyAlgorithms=") + algorithmsOf(shown.type)};
    arguments << common() << QStringLiteral("--") << m_credentials.host << QStringLiteral("true");
    runStep({m_programs.sshProgram, arguments}, [this, config, shown, replaceConfirmed, fetched](const StepEnd& end) {
        QFile file(fetched);
        std::optional<HostKey> key;
        if (file.open(QIODevice::ReadOnly))
            key = knownHostsKey(file.readLine());
        file.close();
        m_fetchFolder.reset();
        HostKeyStoring storing;
        storing.place = config.userKnownHostsFiles.first();
        if (!key) {
            storing.failure = failureOf(end);
            endStoring(storing);
            return;
        }
        if (presentedKey(*key) != shown) {
            storing.result = HostKeyStoring::Result::NotShown;
            storing.presented = presentedKey(*key);
            endStoring(storing);
            return;
        }
        write(config, *key, replaceConfirmed);
    });
}

void OpenSshHostKeyCheck::write(const SshHostConfig& config, const HostKey& key, bool replaceConfirmed)
{
    HostKeyStoring storing;
    const QString path = config.userKnownHostsFiles.first();
    storing.place = path;
    QByteArray content;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            storing.failure = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
            endStoring(storing);
            return;
        }
        content = file.readAll();
        file.close();
    } else {
        // ssh's own folder is private.
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir(folder).exists()) {
            if (!QDir().mkpath(folder)) {
                storing.failure = QStringLiteral("the folder %1 cannot be made").arg(folder);
                endStoring(storing);
                return;
            }
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    const KnownHostsEdit edit = addKnownHost(content, config.knownHostsName(), key, config.hashKnownHosts,
                                             replaceConfirmed, salt());
    if (edit.others > 0 && !replaceConfirmed) {
        storing.result = HostKeyStoring::Result::NeedsConfirmed;
        endStoring(storing);
        return;
    }
    if (edit.content != content || !file.exists()) {
        if (const std::optional<QString> problem = files::writeWholeFile(path, edit.content)) {
            storing.failure = *problem;
            endStoring(storing);
            return;
        }
    }
    // ssh's own check: its configuration may look elsewhere too (a second file, the system's).
    check(config, [this, storing, key](const HostKeyReading& reading) mutable {
        if (reading.state == HostKeyReading::State::Known && reading.key == presentedKey(key)) {
            storing.result = HostKeyStoring::Result::Stored;
        } else {
            storing.result = HostKeyStoring::Result::Failed;
            storing.failure = reading.state == HostKeyReading::State::Failed
                ? reading.failure
                : QStringLiteral("ssh still refuses the host key (its configuration finds another key for %1)")
                      .arg(reading.destination);
        }
        endStoring(storing);
    });
}

}  // namespace quorrin::remote
