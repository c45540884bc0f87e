/*
 * Warns when a store file's permission bits let the group or others read it; the once-only form
 * remembers which files it has warned about.
 */
#include "store/StorePrivacy.h"

#include "files/ShellWord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace quorrin::store {

QString readableByOthersWarning(const QString& fileName)
{
    struct stat info { };
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return {};
    // Drops the file type and keeps the permission bits: 0644 has both read bits and is shown as
    // 0644, while 0600 returns empty.
    const unsigned mode = info.st_mode & 07777;
    if ((mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    return QStringLiteral("the server store %1 can be read by other users (mode %2), and the passwords in it "
                          "are only enciphered. Make it private with: chmod 600 %3")
        .arg(path, QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')), files::shellWord(path));
}

QString readableByOthersWarningOnce(const QString& fileName)
{
    static QSet<QString> warned;
    QString warning = readableByOthersWarning(fileName);
    if (warning.isEmpty())
        return {};
    // Recorded only when a warning is given, so a file that becomes readable later is still
    // reported.
    const QString key = QFileInfo(fileName).absoluteFilePath();
    if (warned.contains(key))
        return {};
    warned.insert(key);
    return warning;
}

}  // namespace quorrin::store
