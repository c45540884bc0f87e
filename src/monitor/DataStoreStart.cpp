/*
 * Settles which store the monitor starts on and leaves the process in that store's folder, since
 * the store is created and looked for relative to the working directory. A start in a folder with
 * a store ends at once; otherwise the user's answer leads to the data folder, to a new store here
 * or to no start.
 */
#include "monitor/DataStoreStart.h"

#include "app/DataFolder.h"
#include "app/StoreLocation.h"
#include "monitor/MainWindow.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>

namespace quorrin::monitor {
namespace {

DataStoreOutcome createHere()
{
    // A store that cannot be created becomes a Failed outcome with the store's own message, so the
    // StoreError does not reach the caller.
    try {
        store::createStore(QString::fromLatin1(store::kDefaultStoreFile));
    } catch (const store::StoreError& error) {
        return DataStoreOutcome{DataStoreStart::Failed, error.message()};
    }
    return DataStoreOutcome{DataStoreStart::Ready, QString()};
}

bool isSameFolder(const QString& one, const QString& other)
{
    // The canonical path resolves symbolic links and is empty for a path that does not exist, so
    // two missing folders do not count as the same one.
    const QString canonical = QFileInfo(one).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(other).canonicalFilePath();
}

}  // namespace

DataStoreOutcome startOnDataStore(const QString& folder, MissingDataStore missing)
{
    // The order matters: the folder is made, then entered, and only then searched as ".";
    // createHere() relies on the same working directory.
    if (const std::optional<QString> failure = app::makeDataStoreFolder(folder))
        return DataStoreOutcome{DataStoreStart::Failed, *failure};
    if (!QDir::setCurrent(folder))
        return DataStoreOutcome{DataStoreStart::Failed,
                                QStringLiteral("The folder '%1' cannot be entered.").arg(folder)};

    if (app::holdsStore(QStringLiteral(".")))
        return DataStoreOutcome{DataStoreStart::Ready, QString()};
    if (missing == MissingDataStore::Ask) {
        const ui::MessageAnswer answer = ui::messageBoxes().show(
            nullptr, ui::MessageStyle::YesNoQuestion,
            QStringLiteral("There is no server store in %1 yet.\n\nCreate an empty one?")
                .arg(QDir::toNativeSeparators(folder)),
            Main::kCaption);
        // Any answer but Yes declines. The working directory is the data folder by now and stays
        // so.
        if (answer != ui::MessageAnswer::Yes)
            return DataStoreOutcome{DataStoreStart::Declined, QString()};
    }
    return createHere();
}

DataStoreOutcome startInWorkingFolder(const QString& dataFolder)
{
    const QString here = QDir::currentPath();
    if (app::holdsStore(here))
        return DataStoreOutcome{DataStoreStart::Ready, QString()};
    if (isSameFolder(here, dataFolder))
        return startOnDataStore(dataFolder);

    const QString shownHere = QDir::toNativeSeparators(here);
    const QString shownData = QDir::toNativeSeparators(dataFolder);
    const bool dataHasStore = app::holdsStore(dataFolder);
    const QString text = QStringLiteral(
                             "There is no server store (%1) in %2, the folder the monitor was started in.\n\n"
                             "Started from the desktop menu, the monitor works on the store in %3%4.\n\n"
                             "Yes: open the store in %3%5, as the menu does.\n"
                             "No: create an empty store here, in %2.\n"
                             "Cancel: quit.")
                             .arg(QString::fromLatin1(store::kDefaultStoreFile), shownHere, shownData,
                                  dataHasStore ? QString() : QStringLiteral(", where there is none yet"),
                                  dataHasStore ? QString() : QStringLiteral(" (an empty one is created there)"));
    // Yes passes Create because this box has already said that an empty store will be made; with
    // Ask the user would be asked twice. No leaves the working directory as it is.
    switch (ui::messageBoxes().show(nullptr, ui::MessageStyle::YesNoCancelQuestion, text, Main::kCaption)) {
    case ui::MessageAnswer::Yes: return startOnDataStore(dataFolder, MissingDataStore::Create);
    case ui::MessageAnswer::No: return createHere();
    default: return DataStoreOutcome{DataStoreStart::Declined, QString()};
    }
}

}  // namespace quorrin::monitor
