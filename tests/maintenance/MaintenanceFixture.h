#pragma once

// Shared pieces of the maintenance tests: a fresh store in a private working directory, message
// boxes answered by the test, and stand-ins for plink and the console terminal that record how
// the verification login was started.

#include "maintenance/AddServer.h"
#include "maintenance/ServerMain.h"
#include "maintenance/SortedListBox.h"
#include "remote/PasswordChannel.h"
#include "support/EventDriver.h"
#include "support/RecordingMessageBoxes.h"
#include "support/StandInPrograms.h"
#include "support/TestStore.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace quorrin::maintenancetest {

struct Fixture {
    Fixture()
    {
        store = std::make_unique<testsupport::TestStore>();
        boxes = std::make_unique<testsupport::RecordingMessageBoxes>();
        store->settings.programs.plinkProgram = testsupport::argumentRecorder(bin.path(), QStringLiteral("plink"));
        store->settings.programs.consoleTerminal = testsupport::argumentRecorder(bin.path(), QStringLiteral("terminal"),
                                                                                 testsupport::Recorder::Terminal);
    }
    ~Fixture() { remote::PasswordChannel::closeAll(); }

    bool isValid() const { return store->isValid() && bin.isValid(); }
    const app::Settings& settings() const { return store->settings; }
    QString storeFile() const { return store->storeFile(); }

    // What the stand-in plink was started with, once it has run.
    std::optional<QStringList> plinkArguments() const
    {
        return testsupport::recordedArguments(bin.path(), QStringLiteral("plink"));
    }
    std::optional<QString> plinkPassword() const
    {
        return testsupport::recordedPassword(bin.path(), QStringLiteral("plink"));
    }
    std::optional<QStringList> terminalArguments() const
    {
        return testsupport::recordedArguments(bin.path(), QStringLiteral("terminal"));
    }

    QTemporaryDir bin;
    std::unique_ptr<testsupport::TestStore> store;
    std::unique_ptr<testsupport::RecordingMessageBoxes> boxes;
};

// The editor dialog that is shown modally at the moment, if any.
inline maintenance::AddServer* modalEditor()
{
    return qobject_cast<maintenance::AddServer*>(QApplication::activeModalWidget());
}

// A click (or a double click) of the mouse on the list item with the given text.
inline bool clickItem(QListWidget* list, const QString& text, bool twice = false)
{
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    if (items.size() != 1)
        return false;
    const QPoint at = list->visualItemRect(items.first()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (twice) {
        // The second press of a double click arrives as a double-click event.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }
    return true;
}

}  // namespace quorrin::maintenancetest
