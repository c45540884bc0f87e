#include "maintenance/MissingStore.h"

#include "app/StoreLocation.h"
#include "store/ServerCursor.h"
#include "ui/MessageBoxes.h"

#include <QDir>
#include <QFileInfo>

namespace quorrin::maintenance {

bool offerMissingStore(QWidget* parent, const QString& storeFile, const QString& title)
{
    const QString text = app::storeFoldersText(storeFile)
        + QStringLiteral("\n\nCreate an empty server store in %1?")
              .arg(QDir::toNativeSeparators(QFileInfo(storeFile).absolutePath()));
    if (ui::messageBoxes().show(parent, ui::MessageStyle::YesNoQuestion, text, title) != ui::MessageAnswer::Yes)
        return false;
    try {
        store::createStore(storeFile);
    } catch (const store::StoreError& error) {
        ui::messageBoxes().show(parent, ui::MessageStyle::Critical,
                                QStringLiteral("The server store could not be created.\n\n") + error.message(), title);
        return false;
    }
    return true;
}

}  // namespace quorrin::maintenance
