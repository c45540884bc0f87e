#pragma once

#include "app/Settings.h"
#include "maintenance/AddServer.h"
#include "store/ServerCursor.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorrin::maintenance {

class PrintSurface;
class SortedListBox;

// The maintenance window, where the administrator keeps the list of servers: a filter box, the
// sorted list of every Domain that begins with the filter text, a details panel for the server
// last clicked, and the buttons Add Server, Edit Server, Remove Server and Done. It reads the
// table through a store cursor of its own and re-reads it at each activation: when it is first
// shown and whenever the editor dialog that it opened has closed.
class ServerMain : public QDialog {
    Q_OBJECT

public:
    ServerMain(const app::Settings& settings, QString storeFile, QWidget* parent = nullptr);
    ~ServerMain() override;

    // The window's own events and handlers, callable by name.
    void Activate();
    void RefillList();
    void ServersSpeedList_Click();
    void ServersSpeedList_DblClick();
    void AddServerBut_Click();
    void EditServerBut_Click();
    void RemoveServerBut_Click();
    void DoneBut_Click();

    // Selected: the Domain that Edit and Remove act on, held in a hidden label.
    QString selected() const;
    void setSelected(const QString& domain);
    // The server that the first activation selects in the list, with the list focused.
    void selectAtOpening(const QString& domain) { m_selectAtOpening = domain; }

    QLineEdit* filterBox() const { return m_serversSpeedMask; }
    SortedListBox* list() const { return m_serversSpeedList; }
    PrintSurface* selectedInfo() const { return m_selectedInfo; }
    QPushButton* addButton() const { return m_addServerBut; }
    QPushButton* editButton() const { return m_editServerBut; }
    QPushButton* removeButton() const { return m_removeServerBut; }
    QPushButton* doneButton() const { return m_doneBut; }
    QPushButton* settingsButton() const { return m_settingsBut; }
    // What Settings opens (the monitor's Settings window, over this one); the button is there
    // only once it is given (settingsButton() is nullptr before).
    void setOpenSettings(std::function<void(QWidget* parent)> openSettings);
    // Told when Edit changed a server's login (AddServer::LoginChanged).
    void setLoginChanged(AddServer::LoginChanged loginChanged) { m_loginChanged = std::move(loginChanged); }
    // Told when a verification window asks to accept a server's host key (AddServer::HostKeyRequested).
    void setHostKeyRequested(AddServer::HostKeyRequested hostKeyRequested)
    {
        m_hostKeyRequested = std::move(hostKeyRequested);
    }
    QLabel* selectedLabel() const { return m_selected; }
    store::ServerCursor& servers() { return m_servers; }

    static const QString kCaption;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void report(const QString& text);
    // Says that a server is gone, forgets it and refills the list.
    void serverGone(const QString& domain);
    // Stands the cursor on the Selected server; false (reported) when it cannot be read or is gone.
    bool standOnSelected();
    void forgetServer();

    const app::Settings& m_settings;
    QString m_storeFile;
    store::ServerCursor m_servers;
    bool m_shownOnce = false;
    QString m_selectAtOpening;

    QLineEdit* m_serversSpeedMask = nullptr;
    SortedListBox* m_serversSpeedList = nullptr;
    PrintSurface* m_selectedInfo = nullptr;
    QPushButton* m_addServerBut = nullptr;
    QPushButton* m_editServerBut = nullptr;
    QPushButton* m_removeServerBut = nullptr;
    QPushButton* m_doneBut = nullptr;
    QPushButton* m_settingsBut = nullptr;
    std::function<void(QWidget* parent)> m_openSettings;
    AddServer::LoginChanged m_loginChanged;
    AddServer::HostKeyRequested m_hostKeyRequested;
    QLabel* m_selected = nullptr;
};

// Loads the maintenance window afresh, shows it modally and returns when it has closed; with a
// server named, that server is selected in it at its opening. Its Settings opens openSettings;
// a server's login changed by Edit is told to loginChanged, a verification window's request to
// accept a server's host key to hostKeyRequested.
void openServerMaintenance(QWidget* parent, const app::Settings& settings, const QString& storeFile,
                           const QString& selected = QString(), std::function<void(QWidget* parent)> openSettings = {},
                           AddServer::LoginChanged loginChanged = {},
                           AddServer::HostKeyRequested hostKeyRequested = {});

}  // namespace quorrin::maintenance
