#pragma once

// Another local user's attack on the folder of ssh's control sockets: a process of another uid
// that, in a loop, renames a folder away and puts a link to a folder of its own in its place,
// then puts it back. In its own folder it listens on sockets of the given names as a control
// master would, speaking ssh's multiplexing protocol: every session asked of it gets the given
// text as the remote command's output and exit status 0. It needs root (to take the other uid).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace quorrin::testsupport {

class FolderSwapper {
public:
    // The folder to swap, the names of the sockets to serve in the link's folder, the answer.
    FolderSwapper(uid_t uid, const QString& swapped, const QStringList& socketNames, const QByteArray& answer);
    ~FolderSwapper();  // ends the process and puts the folder back
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;

    bool isRunning() const { return m_pid > 0; }
    QString errorString() const { return m_error; }
    // How many sessions it has answered so far.
    int answered();

private:
    pid_t m_pid = -1;
    int m_counter = -1;  // the reading end of a pipe: one byte per session answered
    int m_answered = 0;
    QByteArray m_swapped;
    QByteArray m_fake;
    QString m_error;
};

}  // namespace quorrin::testsupport
