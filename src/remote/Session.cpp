/*
 * Keeps what probes share: the queue of client starts, the logins learned, the running hidden
 * clients and the connections kept between probes. Queued starts run one per timer turn.
 * Connection paths are noted, then handed out by takeConnections() for ending; endConnection()
 * runs a ConnectionEnd per socket, and the last to finish removes the leftover folders and emits
 * connectionsEnded().
 */
#include "remote/Session.h"

#include "internal/HiddenClients.h"
#include "remote/ControlConnections.h"
#include "remote/RemoteLog.h"

#include <QProcess>

#include <algorithm>
#include <csignal>

namespace quorrin::remote {

Session::Session(ConnectionLife life, QObject* parent) : QObject(parent), m_life(life)
{
    m_startTurn.setSingleShot(true);
    m_startTurn.setInterval(0);
    // One turn runs at most one start, so events are served in between. With a cancelled A, then B
    // and C queued, this turn drops A and runs B, and the timer brings C. The entry leaves the
    // queue before start() runs, since start() may itself change the queue.
    connect(&m_startTurn, &QTimer::timeout, this, [this]() {
        while (!m_starts.empty()) {
            auto [owner, start] = std::move(m_starts.front());
            m_starts.pop_front();
            if (owner) {
                start();
                break;
            }
        }
        if (!m_starts.empty())
            m_startTurn.start();
    });
}

Session::~Session() = default;

// The pointer is not owned: dismiss() must come before the client is destroyed, as
// endHiddenClients() goes through the list.
void Session::enlist(HiddenClient& client)
{
    m_hiddenClients.push_back(&client);
}

void Session::dismiss(HiddenClient& client)
{
    m_hiddenClients.erase(std::remove(m_hiddenClients.begin(), m_hiddenClients.end(), &client), m_hiddenClients.end());
}

void Session::endHiddenClients()
{
    for (HiddenClient* client : m_hiddenClients) {
        if (client->process->processId() > 0)
            ::kill(static_cast<pid_t>(client->process->processId()), SIGTERM);
    }
}

// The pointer leads into m_logins and may dangle after rememberLogin() or startCycle(), so use it
// before either.
const ServerLogin* Session::knownLogin(const QString& key) const
{
    const auto known = m_logins.constFind(key);
    return known == m_logins.cend() ? nullptr : &known->login;
}

void Session::rememberLogin(const QString& key, const ServerLogin& login, bool failed)
{
    m_logins.insert(key, LoginAnswer{login, failed});
}

// A failed answer is still returned by knownLogin() until this drops it, so that the server can be
// asked again.
void Session::startCycle()
{
    m_logins.removeIf([](const auto& entry) { return entry.value().failed; });
}

void Session::queueStart(QObject* owner, std::function<void()> start)
{
    m_starts.emplace_back(owner, std::move(start));
    if (!m_startTurn.isActive())
        m_startTurn.start();
}

// Cancelled entries stay in place without an owner; the turn that meets them drops them without
// running them.
void Session::cancelStarts(QObject* owner)
{
    for (auto& queued : m_starts) {
        if (queued.first == owner)
            queued.first = nullptr;
    }
}

QString Session::controlSocket(const QString& name) const
{
    if (m_life == ConnectionLife::NotKept)
        return QString();
    // A folder that could not be opened is kept too, so the refusal is reported once and later
    // calls return an empty path without trying again.
    if (!m_controlFolder) {
        m_controlFolder = std::make_unique<ControlFolder>(m_life);
        if (!m_controlFolder->isOpen()) {
            const QString text = QStringLiteral("connections are not kept between probes, each probe logs in anew: %1")
                                     .arg(m_controlFolder->refusal());
            if (m_report) {
                qCDebug(lcRemote) << text;
                m_report(text);
            } else {
                qCWarning(lcRemote).noquote() << text;
            }
        } else {
            qCDebug(lcRemote) << "sockets of kept connections in" << m_controlFolder->path();
        }
    }
    return m_controlFolder->isOpen() ? m_controlFolder->socketPath(name) : QString();
}

void Session::sweepLeftoverConnections(const QString& sshProgram)
{
    for (std::unique_ptr<ControlFolder::Leftover>& leftover : ControlFolder::takeLeftovers()) {
        const QStringList sockets = leftover->sockets();
        qCDebug(lcRemote) << "left by a killed monitor:" << leftover->path() << sockets.size() << "connections";
        for (const QString& socket : sockets)
            endConnection(socket, sshProgram);
        m_leftovers.push_back(std::move(leftover));
    }
    // With no socket to end, no ConnectionEnd will finish and do this.
    if (m_ending.empty())
        removeLeftovers();
}

void Session::removeLeftovers()
{
    for (const std::unique_ptr<ControlFolder::Leftover>& leftover : m_leftovers)
        leftover->remove();
    m_leftovers.clear();
}

void Session::noteConnection(const QString& controlPath)
{
    if (!controlPath.isEmpty())
        m_connections.insert(controlPath);
}

QStringList Session::takeConnections()
{
    const QSet<QString> paths = std::exchange(m_connections, {});
    return QStringList(paths.cbegin(), paths.cend());
}

void Session::endConnection(const QString& controlPath, const QString& sshProgram, int stepMs)
{
    if (controlPath.isEmpty())
        return;
    const bool underWay = std::any_of(m_ending.begin(), m_ending.end(),
                                      [&](const auto& end) { return end->controlPath() == controlPath; });
    if (underWay)
        return;
    auto end = std::make_unique<ConnectionEnd>(controlPath, sshProgram, stepMs);
    ConnectionEnd* ending = end.get();
    connect(ending, &ConnectionEnd::ended, this, [this, ending]() {
        const auto found = std::find_if(m_ending.begin(), m_ending.end(),
                                        [ending](const auto& end) { return end.get() == ending; });
        if (found == m_ending.end())
            return;
        // The object is still emitting its signal, so it is released from its unique_ptr and
        // deleted later; erasing it while owned would destroy it in mid-call.
        found->release()->deleteLater();
        m_ending.erase(found);
        if (m_ending.empty()) {
            removeLeftovers();
            emit connectionsEnded();
        }
    });
    // Listed before start(), so that the handler finds it even if the end comes at once.
    m_ending.push_back(std::move(end));
    ending->start();
}

}  // namespace quorrin::remote
