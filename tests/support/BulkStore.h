#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace quorrin::testsupport {

struct BulkServer {
    QByteArray domain;
    QByteArray host;
    QByteArray port;
    QByteArray password;  // stored as it is (already enciphered)
    QByteArray raidStatus;
};

// Adds many servers to an existing store in one transaction, as another program would; far
// quicker than one stored record at a time. False when the store refused any of them.
bool fillStore(const QString& storeFile, int records, const std::function<BulkServer(int index)>& serverAt);

}  // namespace quorrin::testsupport
