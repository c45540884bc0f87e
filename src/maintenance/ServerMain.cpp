#include "maintenance/ServerMain.h"

#include "maintenance/AddServer.h"
#include "maintenance/MissingStore.h"
#include "maintenance/PrintSurface.h"
#include "maintenance/ServerDetails.h"
#include "maintenance/ServerList.h"
#include "maintenance/SortedListBox.h"
#include "store/StoreRetry.h"
#include "ui/MessageBoxes.h"
#include "ui/Twips.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace quorrin::maintenance {

using store::attemptStoreStep;
using store::StoreError;
using store::StoreErrorNumber;

namespace {

QFrame* dividerLine(QWidget* parent, const char* name, QRect place, const QColor& colour)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    // Reduces the height to one pixel whatever the scale made of it: a rectangle 3 high gets 1 - 3
    // = -2 at its bottom edge and ends 1 high.
    line->setGeometry(place.adjusted(0, 0, 0, 1 - place.height()));
    line->setFrameShape(QFrame::NoFrame);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

}  // namespace

const QString ServerMain::kCaption = QStringLiteral("Server Maintenance");

ServerMain::ServerMain(const app::Settings& settings, QString storeFile, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_storeFile(std::move(storeFile)), m_servers(m_storeFile)
{
    setObjectName(QStringLiteral("ServerMain"));
    setWindowTitle(kCaption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    const ui::TwipsScale scale = ui::TwipsScale::application();
    resize(scale.size(6585, 6390));

    m_serversSpeedMask = new QLineEdit(this);
    m_serversSpeedMask->setObjectName(QStringLiteral("ServersSpeedMask"));
    m_serversSpeedMask->setGeometry(scale.rect(240, 240, 3495, 285));
    // The form draws no label beside the filter box and the list: they are named for a screen
    // reader.
    m_serversSpeedMask->setAccessibleName(QStringLiteral("Filter"));
    m_serversSpeedMask->setAccessibleDescription(
        QStringLiteral("Shows the servers whose Domain begins with this text"));

    m_serversSpeedList = new SortedListBox(this);
    m_serversSpeedList->setObjectName(QStringLiteral("ServersSpeedList"));
    m_serversSpeedList->setGeometry(scale.rect(240, 600, 3495, 3960));
    m_serversSpeedList->setAccessibleName(QStringLiteral("Servers"));

    m_selectedInfo = new PrintSurface(this, scale.fontFactor());
    m_selectedInfo->setObjectName(QStringLiteral("SelectedInfo"));
    m_selectedInfo->setGeometry(scale.rect(240, 4800, 6135, 1335));
    m_selectedInfo->setFocusPolicy(Qt::TabFocus);
    m_selectedInfo->setAccessibleName(QStringLiteral("Selected server"));

    auto* frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setGeometry(scale.rect(4200, 720, 2055, 3375));

    m_addServerBut = new QPushButton(QStringLiteral("&Add Server"), frame1);
    m_addServerBut->setObjectName(QStringLiteral("AddServerBut"));
    m_addServerBut->setGeometry(scale.rect(240, 240, 1575, 495));

    m_editServerBut = new QPushButton(QStringLiteral("&Edit Server"), frame1);
    m_editServerBut->setObjectName(QStringLiteral("EditServerBut"));
    m_editServerBut->setGeometry(scale.rect(240, 960, 1575, 495));
    m_editServerBut->setDefault(true);
    m_editServerBut->setEnabled(false);

    m_removeServerBut = new QPushButton(QStringLiteral("&Remove Server"), frame1);
    m_removeServerBut->setObjectName(QStringLiteral("RemoveServerBut"));
    m_removeServerBut->setGeometry(scale.rect(240, 1680, 1575, 495));
    m_removeServerBut->setEnabled(false);

    // An etched divider between Remove Server and Done.
    dividerLine(frame1, "Line4", scale.rect(120, 2400, 1800, 15), palette().color(QPalette::Dark));
    dividerLine(frame1, "Line3", scale.rect(120, 2415, 1800, 15), QColor(255, 255, 255));

    m_doneBut = new QPushButton(QStringLiteral("&Done"), frame1);
    m_doneBut->setObjectName(QStringLiteral("DoneBut"));
    m_doneBut->setGeometry(scale.rect(240, 2640, 1575, 495));

    m_selected = new QLabel(QStringLiteral("Selected"), this);
    m_selected->setObjectName(QStringLiteral("Selected"));
    m_selected->setGeometry(scale.rect(4320, 240, 630, 195));
    m_selected->setVisible(false);

    setTabOrder(m_serversSpeedMask, m_serversSpeedList);
    setTabOrder(m_serversSpeedList, m_selectedInfo);
    setTabOrder(m_selectedInfo, m_addServerBut);
    setTabOrder(m_addServerBut, m_editServerBut);
    setTabOrder(m_editServerBut, m_removeServerBut);
    setTabOrder(m_removeServerBut, m_doneBut);
    m_serversSpeedMask->setFocus();

    connect(m_serversSpeedMask, &QLineEdit::textChanged, this, &ServerMain::RefillList);
    connect(m_serversSpeedList, &QListWidget::itemSelectionChanged, this, [this] {
        // A click on an item or a move of the selection with the keyboard; emptying the list is no click.
        if (!m_serversSpeedList->selectedItems().isEmpty())
            ServersSpeedList_Click();
    });
    connect(m_serversSpeedList, &QListWidget::itemDoubleClicked, this, &ServerMain::ServersSpeedList_DblClick);
    connect(m_addServerBut, &QPushButton::clicked, this, &ServerMain::AddServerBut_Click);
    connect(m_editServerBut, &QPushButton::clicked, this, &ServerMain::EditServerBut_Click);
    connect(m_removeServerBut, &QPushButton::clicked, this, &ServerMain::RemoveServerBut_Click);
    connect(m_doneBut, &QPushButton::clicked, this, &ServerMain::DoneBut_Click);

    // The cursor opens with the first activation, which reads the store anyway and reports a
    // store that cannot be opened.
}

ServerMain::~ServerMain() = default;

void ServerMain::setOpenSettings(std::function<void(QWidget* parent)> openSettings)
{
    m_openSettings = std::move(openSettings);
    if (!m_openSettings || m_settingsBut != nullptr)
        return;
    // Below the buttons' frame, last in the tab order.
    m_settingsBut = new QPushButton(QStringLiteral("Se&ttings..."), this);
    m_settingsBut->setObjectName(QStringLiteral("SettingsBut"));
    m_settingsBut->setGeometry(ui::TwipsScale::application().rect(4440, 4200, 1575, 495));
    setTabOrder(m_doneBut, m_settingsBut);
    connect(m_settingsBut, &QPushButton::clicked, this, [this] { m_openSettings(this); });
}

void ServerMain::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window also gets show events later, for instance when it is restored after being
    // minimised; the flag keeps those from activating it again. The zero timer runs Activate from
    // the event loop, after this event has been handled, so a message box about the store does not
    // open in the middle of showing the window.
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &ServerMain::Activate);
    }
}

QString ServerMain::selected() const
{
    return m_selected->text();
}

void ServerMain::setSelected(const QString& domain)
{
    m_selected->setText(domain);
}

void ServerMain::report(const QString& text)
{
    ui::messageBoxes().show(this, ui::MessageStyle::Critical, text, kCaption);
}

void ServerMain::serverGone(const QString& domain)
{
    // Removed by another program: nothing else is shown, opened or removed in its place.
    report(ui::serverGoneMessage(domain));
    // The details and buttons are reset before Activate, which refills the list but touches
    // neither of them.
    forgetServer();
    Activate();
}

void ServerMain::forgetServer()
{
    // The hidden label keeps its text. With both buttons disabled it is not acted on through them
    // until the next click replaces it.
    m_editServerBut->setEnabled(false);
    m_removeServerBut->setEnabled(false);
    m_selectedInfo->page().clear();
}

void ServerMain::Activate()
{
    std::optional<StoreError> failure = attemptStoreStep([&] { m_servers.openOrRefresh(); }, {});
    if (failure && failure->number() == StoreErrorNumber::FileNotFound) {
        m_serversSpeedList->clear();
        if (!offerMissingStore(this, m_servers.fileName(), windowTitle()))
            return;
        failure = attemptStoreStep([&] { m_servers.openOrRefresh(); }, {});
    }
    if (failure) {
        m_serversSpeedList->clear();
        report(QStringLiteral("The server list could not be read.\n\n") + failure->message());
        return;
    }
    RefillList();
    const QString chosen = std::exchange(m_selectAtOpening, QString());
    if (!chosen.isEmpty()) {
        const QList<QListWidgetItem*> found = m_serversSpeedList->findItems(chosen, Qt::MatchExactly);
        if (!found.isEmpty()) {
            m_serversSpeedList->setCurrentItem(found.first());  // selects it: its click
            m_serversSpeedList->setFocus();
        }
    }
}

void ServerMain::RefillList()
{
    m_serversSpeedList->clear();
    if (!m_servers.isOpen())
        return;  // reported by the activation
    // The walk moves m_servers through the table, so afterwards the cursor does not stand on the
    // Selected server.
    const MatchingDomains matching = matchingDomains(m_servers, m_serversSpeedMask->text());
    // Domains collected before a failure are still listed; the message that follows says that the
    // list is incomplete.
    m_serversSpeedList->addItemsInOrder(matching.domains);
    if (matching.failure)
        report(QStringLiteral("The server list could not be read completely.\n\n") + matching.failure->message());
}

bool ServerMain::standOnSelected()
{
    const QString domain = selected();
    bool found = false;
    // The step may run several times, so the lambda assigns found on each run and the last run
    // decides. A failure to read and a server that was not found are kept apart: only the second
    // resets the window through serverGone.
    if (const std::optional<StoreError> failure = attemptStoreStep([&] { found = m_servers.FindFirst(domain); }, {})) {
        report(QStringLiteral("The server \"%1\" could not be read.\n\n%2").arg(domain, failure->message()));
        return false;
    }
    if (!found)
        serverGone(domain);
    return found;
}

void ServerMain::ServersSpeedList_Click()
{
    const QList<QListWidgetItem*> items = m_serversSpeedList->selectedItems();
    if (items.isEmpty())
        return;
    // Enabled before the lookup on purpose of order: when the server is gone, standOnSelected
    // disables both buttons through forgetServer, and enabling them afterwards would undo that.
    m_editServerBut->setEnabled(true);
    m_removeServerBut->setEnabled(true);
    // Has to precede standOnSelected, which looks up the Domain held in the label.
    setSelected(items.first()->text());

    if (!standOnSelected())
        return;
    const store::ServerRecord record = m_servers.record();
    // From here on the label holds the Domain as the record has it, not as the list item showed
    // it.
    setSelected(record.domain);
    printServerDetails(m_selectedInfo->page(), record);
}

void ServerMain::ServersSpeedList_DblClick()
{
    EditServerBut_Click();
}

void ServerMain::AddServerBut_Click()
{
    const AddServer::Outcome outcome = AddServer::OpenForAdd(
        m_settings, m_storeFile, [this](const QString& domain) { setSelected(domain); }, this, m_hostKeyRequested);
    if (outcome != AddServer::Outcome::NotOpened)
        Activate();
}

void ServerMain::EditServerBut_Click()
{
    const AddServer::Outcome outcome = AddServer::OpenForEdit(
        m_settings, m_storeFile, [this](const QString& domain) { setSelected(domain); }, selected(), this,
        m_loginChanged, m_hostKeyRequested);
    if (outcome == AddServer::Outcome::NotOpened)
        return;
    if (outcome == AddServer::Outcome::NotFound)
        forgetServer();  // the editor said that the server is gone
    Activate();
}

void ServerMain::RemoveServerBut_Click()
{
    // Looks the server up again right before the question, because a refill may have moved the
    // cursor and Delete acts on the cursor's record.
    if (!standOnSelected())
        return;
    // Copied before the removal, since the question and the later messages need the name. The
    // question shows it where other messages have the window's caption, so the user sees which
    // server is meant.
    const QString domain = m_servers.record().domain;
    const ui::MessageAnswer answer = ui::messageBoxes().show(this, ui::MessageStyle::YesNoWarning,
                                                             QStringLiteral("About to remove the Selected Server...")
                                                                 + QStringLiteral("\r\r")
                                                                 + QStringLiteral("Please Confirm..."),
                                                             domain);
    if (answer != ui::MessageAnswer::Yes)
        return;

    std::optional<StoreError> failure;
    try {
        // RecordDeleted is listed so that it reaches the catch below as an exception: the record
        // is already gone, which calls for serverGone and not for a failure message.
        failure = attemptStoreStep([&] { m_servers.Delete(); }, {StoreErrorNumber::RecordDeleted});
    } catch (const StoreError& error) {
        if (error.number() != StoreErrorNumber::RecordDeleted)
            throw;
        // Removed by another program between the lookup and the removal.
        serverGone(domain);
        return;
    }
    if (failure) {
        report(QStringLiteral("The server \"%1\" could not be removed.\n\n%2").arg(domain, failure->message()));
        return;
    }
    forgetServer();
    // Walks the cursor that is already open; unlike Activate it does not call openOrRefresh first.
    RefillList();
}

void ServerMain::DoneBut_Click()
{
    // Closes the dialog as Esc does. The result carries no meaning here, as openServerMaintenance
    // ignores what exec returns.
    reject();
}

void openServerMaintenance(QWidget* parent, const app::Settings& settings, const QString& storeFile,
                           const QString& selected, std::function<void(QWidget* parent)> openSettings,
                           AddServer::LoginChanged loginChanged, AddServer::HostKeyRequested hostKeyRequested)
{
    ServerMain window(settings, storeFile, parent);
    window.selectAtOpening(selected);
    window.setOpenSettings(std::move(openSettings));
    window.setLoginChanged(std::move(loginChanged));
    window.setHostKeyRequested(std::move(hostKeyRequested));
    window.exec();
}

}  // namespace quorrin::maintenance
