#pragma once

#include <QByteArray>
#include <QString>

namespace quorrin::store {

// One record of the table Server. An absent field and an empty text are the same to every reader.
struct ServerRecord {
    QString domain;             // unique key and display name
    QString serverHost;         // empty: the domain is the host
    QString sshPort;            // decimal digits as text; empty: port 22
    QByteArray serverPassword;  // enciphered single-byte codes, any value 0..255
    QString raidStatus;         // accepted /proc/mdstat text; empty: no baseline yet
    // RAID_Status as the bytes it is stored as, which are the bytes the server sent: compared as
    // they are, so that no byte that is not UTF-8 is taken for another one. raidStatus is its text.
    QByteArray raidStatusBytes = {};
};

// The five fields, by the names the table uses.
enum class Field { Domain, ServerHost, SSHPort, ServerPassword, RAID_Status };

}  // namespace quorrin::store
