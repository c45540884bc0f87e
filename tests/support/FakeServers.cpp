#include "support/FakeServers.h"

#include "remote/CaptureCap.h"

namespace quorrin::testsupport {

namespace {

// Ports no real server of a test takes: far above the fixture's and the system's own.
constexpr quint16 kFirstFakePort = 61000;

QByteArray lineEnds(QByteArray text, bool crlf)
{
    if (crlf)
        text.replace("\n", "\r\n");
    return text;
}

// A flooded file's text: its line repeated until it has `bytes` bytes (-1: past the cap).
QByteArray flood(const char* line, qint64 bytes)
{
    const qint64 length = bytes < 0 ? remote::kCaptureCap + 4096 : bytes;
    QByteArray text;
    text.reserve(length + 128);
    while (text.size() < length)
        text += QByteArray(line) + '\n';
    return text.left(length);
}

}  // namespace

FakeServers::FakeServers()
{
    m_starter.scriptFor = [this](const remote::ProbeRequest& request) { return scriptFor(request); };
}

int FakeServers::start(const SshServerSetup& setup)
{
    SshServer server;
    server.setup = setup;
    server.port = quint16(kFirstFakePort + m_servers.size());
    m_servers.push_back(server);
    m_stopped.push_back(false);
    m_logins.push_back(0);
    return count() - 1;
}

bool FakeServers::start(const QList<SshServerSetup>& setups)
{
    for (const SshServerSetup& setup : setups)
        start(setup);
    return true;
}

void FakeServers::stop(int index)
{
    m_stopped.at(std::size_t(index)) = true;
}

void FakeServers::stopAll()
{
    m_stopped.assign(m_stopped.size(), true);
}

bool FakeServers::setUptime(int index, const QByteArray& uptime)
{
    m_servers.at(std::size_t(index)).setup.uptime = uptime;
    return true;
}

FakeScript FakeServers::scriptFor(const remote::ProbeRequest& request)
{
    const store::LoginCredentials& login = request.credentials;
    int index = -1;
    for (int i = 0; i < count(); ++i) {
        if (login.host == QLatin1String("127.0.0.1") && login.port == m_servers[std::size_t(i)].portText())
            index = i;
    }
    if (index < 0 || m_stopped[std::size_t(index)])
        return FakeScript::ending(remote::ProbeOutcome::Refused, QStringLiteral("Network error: Connection refused"));
    const SshServerSetup& setup = m_servers[std::size_t(index)].setup;
    if (login.byKey() ? setup.authorizedKey.isEmpty() : login.password != setup.password)
        return FakeScript::ending(remote::ProbeOutcome::AccessDenied);
    ++m_logins[std::size_t(index)];

    const bool crlf = setup.crlfLines;
    const QByteArray mdstat = setup.floodAt == FloodAt::Mdstat ? flood(kMdstatFloodLine, setup.floodBytes)
                                                               : lineEnds(setup.mdstat.value_or(QByteArray()), crlf);
    if (request.probe == remote::Probe::Raid) {
        if (setup.hangAt == HangAt::Mdstat)
            return FakeScript::hanging();
        return FakeScript::answer(mdstat);
    }
    const QByteArray uptime = setup.uptime.split('.').value(0) + '\n';
    const QByteArray backup = lineEnds(setup.backupReport.value_or(QByteArray()), crlf)
        + (setup.floodAt == FloodAt::BackupSuccess ? flood(kBackupFloodLine, setup.floodBytes)
                                                   : lineEnds(setup.backupSuccess.value_or(QByteArray()), crlf));
    switch (setup.hangAt) {
    case HangAt::Uptime: return FakeScript::hanging();
    case HangAt::BackupReport: return FakeScript::hanging(uptime);
    case HangAt::Mdstat: return FakeScript::hanging(uptime + backup);
    case HangAt::Nowhere: break;
    }
    return FakeScript::answer(uptime + backup + mdstat);
}

}  // namespace quorrin::testsupport
