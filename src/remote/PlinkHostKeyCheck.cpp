#include "remote/PlinkHostKeyCheck.h"

#include "files/Account.h"

#include <QFile>

namespace quorrin::remote {

namespace {

constexpr char kStoreQuestion[] = "Store key in cache?";
constexpr char kUpdateQuestion[] = "Update cached key?";

}  // namespace

QString puttyHostKeyCache()
{
    const QString puttyDir = qEnvironmentVariable("PUTTYDIR");
    if (!puttyDir.isEmpty())
        return puttyDir + QStringLiteral("/sshhostkeys");
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        home = files::accountHome();
    return home + QStringLiteral("/.putty/sshhostkeys");
}

PlinkHostKeyCheck::PlinkHostKeyCheck(const Client& client, const store::LoginCredentials& credentials,
                                     ProgramSettings programs)
    : HostKeyCheck(client, credentials), m_programs(std::move(programs))
{ }

QStringList PlinkHostKeyCheck::arguments(bool batch) const
{
    // No password is given: the key is told, or stored, before any login; with no answer at the
    // password's question the client ends there.
    QStringList arguments;
    if (batch)
        arguments << QStringLiteral("-batch") << QStringLiteral("-v");
    arguments << QStringLiteral("-P") << m_credentials.port;
    if (m_credentials.byKey() && !m_programs.keyFile.isEmpty())
        arguments << QStringLiteral("-i") << m_programs.keyFile;
    arguments << QStringLiteral("-no-antispoof") << m_credentials.user + QLatin1Char('@') + m_credentials.host
              << QStringLiteral("true");
    return arguments;
}

void PlinkHostKeyCheck::check(const std::function<void(const HostKeyReading&)>& then)
{
    runStep({m_programs.plinkProgram, arguments(true)}, [this, then](const StepEnd& end) {
        HostKeyReading reading;
        reading.destination = destinationText(m_credentials.host, m_credentials.port);
        reading.place = puttyHostKeyCache();
        const QString text = QString::fromUtf8(end.errorOutput);
        const std::optional<PresentedKey> presented = plinkPresentedKey(text);
        const bool changed = text.contains(QLatin1String("POTENTIAL SECURITY BREACH"))
            || text.contains(QLatin1String("host key does not match"));
        const bool unknown = text.contains(QLatin1String("host key is not cached"));
        if (!presented || end.timedOut) {
            reading.failure = failureOf(end);
            then(reading);
            return;
        }
        reading.key = *presented;
        if (changed) {
            reading.state = HostKeyReading::State::Changed;
            QFile cache(reading.place);
            if (cache.open(QIODevice::ReadOnly)) {
                const std::optional<QString> value = puttyCacheValue(
                    cache.readAll(), puttyCacheName(presented->type, m_credentials.port, m_credentials.host));
                if (const std::optional<HostKey> old = value ? puttyCacheKey(presented->type, *value) : std::nullopt)
                    reading.oldFingerprint = sha256Fingerprint(old->blob);
            }
        } else {
            reading.state = unknown ? HostKeyReading::State::Unknown : HostKeyReading::State::Known;
        }
        then(reading);
    });
}

void PlinkHostKeyCheck::startReading()
{
    check([this](const HostKeyReading& reading) { endReading(reading); });
}

void PlinkHostKeyCheck::startStoring(const PresentedKey& shown, bool replaceConfirmed)
{
    auto refusal = std::make_shared<std::optional<HostKeyStoring>>();
    const QString place = puttyHostKeyCache();
    const Answer answer = [shown, replaceConfirmed, refusal,
                           place](const QByteArray& errorOutput) -> std::optional<QByteArray> {
        const QString text = QString::fromUtf8(errorOutput);
        const bool update = text.contains(QLatin1String(kUpdateQuestion));
        if (!update && !text.contains(QLatin1String(kStoreQuestion))) {
            // No question about the key (plink knows it already): it asks for the login next,
            // which gets no answer.
            if (text.contains(QLatin1String("password:"), Qt::CaseInsensitive)
                || text.contains(QLatin1String("passphrase"), Qt::CaseInsensitive))
                return QByteArray();
            return std::nullopt;
        }
        const std::optional<PresentedKey> presented = plinkPresentedKey(text);
        HostKeyStoring storing;
        storing.place = place;
        if (!presented || *presented != shown) {
            storing.result = HostKeyStoring::Result::NotShown;
            storing.presented = presented.value_or(PresentedKey());
            *refusal = storing;
            return QByteArray("\n");
        }
        if (update && !replaceConfirmed) {
            storing.result = HostKeyStoring::Result::NeedsConfirmed;
            *refusal = storing;
            return QByteArray("\n");
        }
        return QByteArray("y\n");
    };
    runStep(
        {m_programs.plinkProgram, arguments(false)},
        [this, refusal, place, shown](const StepEnd&) {
            if (*refusal) {
                endStoring(**refusal);
                return;
            }
            // Whether plink now finds the key in its cache, and it is the one shown.
            check([this, place, shown](const HostKeyReading& reading) {
                HostKeyStoring storing;
                storing.place = place;
                if (reading.state == HostKeyReading::State::Known && reading.key == shown) {
                    storing.result = HostKeyStoring::Result::Stored;
                } else if (reading.state == HostKeyReading::State::Known) {
                    storing.result = HostKeyStoring::Result::NotShown;
                    storing.presented = reading.key;
                } else {
                    storing.failure = reading.state == HostKeyReading::State::Failed
                        ? reading.failure
                        : QStringLiteral("plink still does not accept the host key");
                }
                endStoring(storing);
            });
        },
        answer);
}

}  // namespace quorrin::remote
