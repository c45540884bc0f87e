#pragma once

// The login of one server, asked without waiting, for a probe run (remote/ProbeRun.h) and for
// what starts outside one (the administrator's terminal): the login the client knows (remote/Client.h: from the
// credentials, or an answer the session keeps), else the client's query (ssh -G), run from the
// event loop and ended after kLoginQueryMs. ready() tells the login in both cases, always from
// the event loop; a query that failed or did not end in time still gives one (the client's
// default), kept in the session as the client's rules say. Destroying the query before that
// ends its process and tells nothing.

#include "remote/Client.h"
#include "store/LoginCredentials.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QProcess;

namespace quorrin::remote {

class Session;

class LoginQuery : public QObject {
    Q_OBJECT

public:
    // The client and the session outlive the query.
    LoginQuery(const Client& client, Session& session, QObject* parent = nullptr);
    ~LoginQuery() override;
    LoginQuery(const LoginQuery&) = delete;
    LoginQuery& operator=(const LoginQuery&) = delete;

    // Starts asking and returns at once; call once.
    void start(const store::LoginCredentials& credentials);
    // Once ready.
    const ServerLogin& login() const { return m_login; }

signals:
    void ready();

private:
    void ended(bool ok);
    void tell();

    const Client& m_client;
    Session& m_session;
    store::LoginCredentials m_credentials;
    std::unique_ptr<QProcess> m_process;
    QTimer m_limit;
    ServerLogin m_login;
    bool m_started = false;
    bool m_learnt = false;
    bool m_ready = false;
};

}  // namespace quorrin::remote
