#include "store/StorePrivacy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace quorrin::store {

namespace {

// The path as one word of a shell command line, to be copied as it is.
QString shellWord(const QString& path)
{
    static const QString plain = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%");
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), [](QChar c) { return plain.contains(c); }))
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace

QString readableByOthersWarning(const QString& fileName)
{
    struct stat info { };
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return {};
    const unsigned mode = info.st_mode & 07777;
    if ((mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    const QString path = QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
    return QStringLiteral("the server store %1 can be read by other users (mode %2), and the passwords in it "
                          "are only enciphered. Make it private with: chmod 600 %3")
        .arg(path, QStringLiteral("%1").arg(mode, 4, 8, QLatin1Char('0')), shellWord(path));
}

QString readableByOthersWarningOnce(const QString& fileName)
{
    static QSet<QString> warned;
    QString warning = readableByOthersWarning(fileName);
    if (warning.isEmpty())
        return {};
    const QString key = QFileInfo(fileName).absoluteFilePath();
    if (warned.contains(key))
        return {};
    warned.insert(key);
    return warning;
}

}  // namespace quorrin::store
