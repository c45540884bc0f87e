#include "support/FakeProbeStarter.h"

#include "remote/CaptureCap.h"
#include "remote/CaptureFile.h"

#include <QElapsedTimer>
#include <QTimer>
#include <unistd.h>

namespace quorrin::testsupport {

FakeScript FakeScript::answer(const QByteArray& output, int delayMs)
{
    FakeScript script;
    script.output = output;
    script.delayMs = delayMs;
    return script;
}

FakeScript FakeScript::ending(remote::ProbeOutcome::Kind kind, const QString& detail, int delayMs)
{
    FakeScript script;
    script.kind = kind;
    script.detail = detail;
    script.delayMs = delayMs;
    return script;
}

FakeScript FakeScript::hanging(const QByteArray& partial)
{
    FakeScript script;
    script.kind = remote::ProbeOutcome::Other;
    script.output = partial;
    script.delayMs = -1;
    return script;
}

QByteArray statusAnswer(const QByteArray& uptimeSeconds, const QByteArray& backupReport,
                        const QByteArray& backupSuccess, const QByteArray& mdstat)
{
    return uptimeSeconds + '\n' + backupReport + backupSuccess + mdstat;
}

namespace {

QString scriptKey(remote::Probe probe, const QString& host)
{
    return (probe == remote::Probe::Status ? QStringLiteral("status/") : QStringLiteral("raid/")) + host;
}

}  // namespace

class FakeProbeStarter::Started : public remote::StartedProbe {
public:
    Started(FakeProbeStarter& starter, const remote::ProbeRequest& request, const FakeScript& script)
        : m_starter(starter), m_request(request), m_script(script)
    {
        ++m_starter.m_alive;
        m_clock.start();
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { end(m_pendingKind); });

        remote::CaptureCreation created = remote::createCapture(request.captureFile);
        if (!created.capture) {
            // As a real run: nothing starts, and the end follows from the event loop.
            m_captureError = created.error;
            remote::CommandEnd none;
            none.captureCreated = false;
            none.captureError = created.error;
            m_outcome = remote::classifyProbeEnd(QStringLiteral("fake"), none, request.timeLimitSeconds,
                                                 request.credentials.byKey());
            m_pendingKind = m_outcome.kind;
            m_timer.start(0);
            return;
        }
        m_capture = std::make_unique<remote::CreatedCapture>(std::move(*created.capture));
        ++m_starter.m_running;
        m_starter.m_mostAtOnce = std::max(m_starter.m_mostAtOnce, m_starter.m_running);
        const int limitMs = request.timeLimitSeconds * 1000;
        if (limitMs > 0 && (script.delayMs < 0 || script.delayMs >= limitMs)) {
            m_pendingKind = remote::ProbeOutcome::TimedOut;
            m_timer.start(limitMs);
        } else if (script.delayMs >= 0) {
            m_pendingKind = script.kind;
            m_timer.start(script.delayMs);
        }
    }

    ~Started() override
    {
        --m_starter.m_alive;
        if (m_capture) {
            // Ended unfinished: its capture goes unread.
            --m_starter.m_running;
            m_capture.reset();
            remote::removeCreatedCapture(m_request.captureFile);
        }
    }

    bool isFinished() const override { return m_finished; }
    const std::optional<remote::CaptureError>& captureError() const override { return m_captureError; }
    const remote::ProbeOutcome& outcome() const override { return m_outcome; }
    const std::optional<QByteArray>& captured() const override { return m_captured; }
    const QDateTime& endedAt() const override { return m_endedAt; }
    qint64 elapsedMs() const override { return m_elapsedMs; }

    void skip() override
    {
        if (m_finished || !m_capture || m_skipping)
            return;
        m_skipping = true;
        ++m_starter.m_skipped;
        // A client ends some time after its signal: the end follows from the event loop.
        m_pendingKind = remote::ProbeOutcome::Skipped;
        m_timer.start(0);
    }

private:
    void end(remote::ProbeOutcome::Kind kind)
    {
        if (m_finished)
            return;
        m_finished = true;
        m_elapsedMs = m_clock.elapsed();
        m_endedAt = QDateTime::currentDateTime();
        if (m_capture) {
            --m_starter.m_running;
            m_outcome = remote::ProbeOutcome();
            m_outcome.kind = kind;
            m_outcome.byKey = m_request.credentials.byKey();
            m_outcome.exitStatus = kind == remote::ProbeOutcome::Answered ? 0 : -1;
            m_outcome.detail.clear();
            if (kind == remote::ProbeOutcome::TimedOut)
                m_outcome.detail = QString::number(m_request.timeLimitSeconds);
            else if (kind == m_script.kind)
                m_outcome.detail = m_script.detail;
            // As the capture cap ends a client: its file is cut one byte past the cap.
            QByteArray output = m_script.output;
            if (output.size() > remote::kCaptureCap) {
                output.truncate(remote::kCaptureCap + 1);
                if (kind == remote::ProbeOutcome::Answered)
                    m_outcome.kind = remote::ProbeOutcome::AnswerTooLong;
            }
            qint64 written = 0;
            while (written < output.size()) {
                const ssize_t step = ::write(m_capture->fd(), output.constData() + written,
                                             size_t(output.size() - written));
                if (step <= 0)
                    break;
                written += step;
            }
            m_capture.reset();
            m_captured = remote::ReadCapture(m_request.captureFile);
        }
        emit finished();
    }

    FakeProbeStarter& m_starter;
    remote::ProbeRequest m_request;
    FakeScript m_script;
    QTimer m_timer;
    remote::ProbeOutcome::Kind m_pendingKind = remote::ProbeOutcome::Other;
    std::unique_ptr<remote::CreatedCapture> m_capture;
    std::optional<remote::CaptureError> m_captureError;
    remote::ProbeOutcome m_outcome;
    std::optional<QByteArray> m_captured;
    QDateTime m_endedAt;
    QElapsedTimer m_clock;
    qint64 m_elapsedMs = 0;
    bool m_finished = false;
    bool m_skipping = false;
};

FakeProbeStarter::FakeProbeStarter() = default;
FakeProbeStarter::~FakeProbeStarter() = default;

void FakeProbeStarter::script(const QString& host, const FakeScript& script, remote::Probe probe)
{
    m_scripts.insert(scriptKey(probe, host), script);
}

std::unique_ptr<remote::StartedProbe> FakeProbeStarter::start(const remote::ProbeRequest& request)
{
    m_requests.append(request);
    if (onStart)
        onStart(request);
    const QString key = scriptKey(request.probe, request.credentials.host);
    const FakeScript script = scriptFor ? scriptFor(request)
        : m_scripts.contains(key)
        ? m_scripts.value(key)
        : FakeScript::ending(remote::ProbeOutcome::Other,
                             QStringLiteral("no probe scripted for %1").arg(request.credentials.host));
    return std::make_unique<Started>(*this, request, script);
}

QStringList FakeProbeStarter::startedHosts(remote::Probe probe) const
{
    QStringList hosts;
    for (const remote::ProbeRequest& request : m_requests) {
        if (request.probe == probe)
            hosts.append(request.credentials.host);
    }
    return hosts;
}

}  // namespace quorrin::testsupport
