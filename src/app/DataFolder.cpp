/*
 * Names the user's own data folder and the history file in it, and makes the folder on request.
 * Naming a path creates nothing, so the folder must be made before a file is written there.
 */
#include "app/DataFolder.h"

#include "files/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace quorrin::app {

QString dataStoreFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorrin");
}

QString historyFilePath()
{
    return dataStoreFolder() + QStringLiteral("/history.sqlite");
}

std::optional<QString> makeDataStoreFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.exists()) {
        if (!info.isDir())
            return QStringLiteral("'%1' exists and is no folder.").arg(folder);
        return std::nullopt;
    }
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent))
        return QStringLiteral("The folder '%1' cannot be made.").arg(parent);
    // mkpath made only the parents, so that this call can give the folder itself its private mode
    // from the first moment. EEXIST is no failure: another process may have made the folder since
    // the check above.
    if (::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("The folder '%1' cannot be made: %2").arg(folder, files::systemErrorText());
    return std::nullopt;
}

}  // namespace quorrin::app
