/*
 * Settles the home folder: a non-empty HOME wins, else the account's is used and put into the
 * environment for later readers of HOME.
 */
#include "app/HomeFolder.h"

#include "files/Account.h"

#include <QFile>

namespace quorrin::app {

QString accountHome()
{
    return files::accountHome();
}

QString settleHome()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return QFile::decodeName(home);
    QString fromDatabase = accountHome();
    // Without a home for the account, HOME stays untouched and the caller gets an empty string.
    if (!fromDatabase.isEmpty())
        qputenv("HOME", QFile::encodeName(fromDatabase));
    return fromDatabase;
}

}  // namespace quorrin::app
