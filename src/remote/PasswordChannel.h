#pragma once

// How a login password reaches plink or putty without ever standing in an argument list, the
// environment or a file: a FIFO in a private directory (mode 0700), fed with the password and a
// line feed before the client starts. The client is given the FIFO's path after "-pwfile" and
// reads the first line. The directory and the FIFO are removed when the channel closes.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

namespace quorrin::remote {

class PasswordChannel {
public:
    // Whether the login password can travel as the first line of a file, by the store's rule
    // (store::loginPasswordProblem): one holding a line feed, a carriage return or a NUL
    // character cannot, the client would read a different password.
    static bool canCarry(const QString& password);

    // Creates the channel with the password waiting in it. nullptr when the password cannot be
    // carried or the directory, FIFO or write failed; whyNot then says why (without the password).
    static std::unique_ptr<PasswordChannel> open(const QString& password, QString* whyNot = nullptr);

    // Closes every channel still open (their files are removed). Used when the program ends.
    static void closeAll();

    ~PasswordChannel();
    PasswordChannel(const PasswordChannel&) = delete;
    PasswordChannel& operator=(const PasswordChannel&) = delete;

    // The path to give the client after "-pwfile".
    QString path() const;
    // The client has read the password (nothing is left in the FIFO), or the channel is closed.
    bool drained() const;
    bool isOpen() const { return m_fd >= 0; }
    // Closes the FIFO and removes it and its directory.
    void close();

private:
    PasswordChannel(QByteArray directory, QByteArray fifo, int fd);

    QByteArray m_directory;
    QByteArray m_fifo;
    int m_fd = -1;
};

// Keeps a channel for a client started detached until the client has read it, polling every
// 100 ms; after `bound` it is closed anyway. Closed at the latest by PasswordChannel::closeAll().
void keepUntilRead(std::unique_ptr<PasswordChannel> channel,
                   std::chrono::milliseconds bound = std::chrono::seconds(120));

}  // namespace quorrin::remote
