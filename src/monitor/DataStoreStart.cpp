/*
 * Brings the process into a usable data folder in a fixed order: make the folder, enter it, look
 * for a store there, and ask before creating one. The first step that does not succeed decides the
 * outcome.
 */
#include "monitor/DataStoreStart.h"

#include "app/DataFolder.h"
#include "monitor/MainWindow.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>

namespace quorrin::monitor {

DataStoreOutcome startOnDataStore(const QString& folder)
{
    if (const std::optional<QString> failure = app::makeDataStoreFolder(folder))
        return DataStoreOutcome{DataStoreStart::Failed, *failure};
    if (!QDir::setCurrent(folder))
        return DataStoreOutcome{DataStoreStart::Failed,
                                QStringLiteral("The folder '%1' cannot be entered.").arg(folder)};

    // The folder is not part of this name, so the test and the creation below depend on the
    // setCurrent above.
    const QString storeFile = QString::fromLatin1(store::kDefaultStoreFile);
    if (QFileInfo::exists(storeFile))
        return DataStoreOutcome{DataStoreStart::Ready, QString()};
    const ui::MessageAnswer answer = ui::messageBoxes().show(
        nullptr, ui::MessageStyle::YesNoQuestion,
        QStringLiteral("There is no server store in %1 yet.\n\nCreate an empty one?")
            .arg(QDir::toNativeSeparators(folder)),
        Main::kCaption);
    // Any answer but Yes counts as a refusal; the working directory stays changed all the same.
    if (answer != ui::MessageAnswer::Yes)
        return DataStoreOutcome{DataStoreStart::Declined, QString()};
    try {
        store::createStore(storeFile);
    } catch (const store::StoreError& error) {
        return DataStoreOutcome{DataStoreStart::Failed, error.message()};
    }
    return DataStoreOutcome{DataStoreStart::Ready, QString()};
}

}  // namespace quorrin::monitor
