/*
 * Works out where the data folder's server store lies and words the messages for a store that was
 * not found. Both message functions compare the wanted path with the data folder's and, when they
 * differ, use holdsStore to say whether a store is there. missingStoreText compares files and
 * suggests commands; storeFoldersText compares folders and suggests none.
 */
#include "app/StoreLocation.h"

#include "app/DataFolder.h"
#include "store/ServerCursor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace quorrin::app {
namespace {

QString shown(const QString& path)
{
    // Made absolute so that a relative path in a message still tells which folder was meant.
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

bool samePath(const QString& one, const QString& other)
{
    // Compares the text of the paths only: "data/../x" equals "x", but a link and its target count
    // as different.
    return QDir::cleanPath(QFileInfo(one).absoluteFilePath()) == QDir::cleanPath(QFileInfo(other).absoluteFilePath());
}

}  // namespace

QString dataStoreFile()
{
    return dataStoreFolder() + u'/' + QString::fromLatin1(store::kDefaultStoreFile);
}

bool holdsStore(const QString& folder)
{
    struct stat info { };
    const QString file = folder + u'/' + QString::fromLatin1(store::kDefaultStoreFile);
    // lstat does not follow a link, so a link with that name counts as a store even when its
    // target is gone.
    return ::lstat(QFile::encodeName(file).constData(), &info) == 0;
}

QString missingStoreText(const QString& storeFile)
{
    QString text = QStringLiteral("Could not find the server store '%1'. Without --store the store is %2 in the "
                                  "working folder")
                       .arg(shown(storeFile), QString::fromLatin1(store::kDefaultStoreFile));
    // The hint is left out when the missing file is the data folder's own store, as it would point
    // back to the same path.
    if (!samePath(storeFile, dataStoreFile())) {
        if (holdsStore(dataStoreFolder()))
            text += QStringLiteral("; the desktop menu's monitor keeps its store in %1: --store '%2' names it")
                        .arg(shown(dataStoreFolder()), shown(dataStoreFile()));
        else
            text += QStringLiteral("; the desktop menu's monitor keeps its store in %1, where there is none yet")
                        .arg(shown(dataStoreFolder()));
    }
    return text
        + QStringLiteral(". Create an empty one there with: quorrin-store --store '%1' init").arg(shown(storeFile));
}

QString storeFoldersText(const QString& storeFile)
{
    const QString folder = QFileInfo(storeFile).absolutePath();
    QString text = QStringLiteral("Could not find the server store '%1'.").arg(shown(storeFile));
    if (!samePath(folder, dataStoreFolder()))
        text += QStringLiteral("\n\nThe monitor started from the desktop menu works on the store in %1%2.")
                    .arg(shown(dataStoreFolder()),
                         holdsStore(dataStoreFolder()) ? QString() : QStringLiteral(", where there is none yet"));
    return text;
}

}  // namespace quorrin::app
