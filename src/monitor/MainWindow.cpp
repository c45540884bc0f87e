#include "monitor/MainWindow.h"

#include "maintenance/HostKeyDialog.h"
#include "maintenance/ServerMain.h"
#include "maintenance/SettingsWindow.h"
#include "monitor/AcknowledgeDialog.h"
#include "monitor/CycleLog.h"
#include "monitor/GridActions.h"
#include "monitor/HistoryWindow.h"
#include "monitor/RowMenu.h"
#include "monitor/StateCellDelegate.h"
#include "monitor/TrayIcon.h"
#include "remote/Client.h"
#include "remote/ClientFactory.h"
#include "remote/Session.h"
#include "settings/SettingTable.h"
#include "store/LoginCredentials.h"
#include "store/StorePrivacy.h"
#include "store/StoreRetry.h"
#include "ui/ColumnShare.h"
#include "ui/MessageBoxes.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include "monitor/monitor.xpm"

#include <algorithm>

namespace quorrin::monitor {

using store::StoreError;
using store::StoreErrorNumber;

namespace {

constexpr int kGridLeftTwips = 120;
constexpr int kGridTopTwips = 600;
// The right edge of the row of buttons: Server Maintenance's, at 5040 twips and 1695 wide.
constexpr int kButtonRowRightTwips = 5040 + 1695;

// The status line's height: one line of its font; it lies half the grid's margin below the grid.
int statusLineHeight(const QLabel& line)
{
    return line.fontMetrics().height() + 4;
}

// Runs a store step, trying it again when it fails with anything but "no current record",
// which is thrown on at once.
std::optional<StoreError> attempt(const std::function<void()>& step)
{
    return store::attemptStoreStep(step, {StoreErrorNumber::NoCurrentRecord});
}

// Every text that the Status and the RAID column can show, with the header.
QStringList statusTexts()
{
    return {QStringLiteral("Status"), cell::kPending, cell::kOnline, cell::kOffline};
}

QStringList raidTexts()
{
    return {QStringLiteral("RAID"), cell::kClean, cell::kDirty, cell::kPending};
}

// The Health cell's short texts; a longer mount point is cut, its description names it whole.
QStringList healthTexts()
{
    return {QStringLiteral("Health"),          cell::kHealthy,
            QStringLiteral("12 failed units"), QStringLiteral("memory 10 %"),
            QStringLiteral("load 99.9"),       QStringLiteral("/home 100 %")};
}

void reportOnStandardError(const QString& line)
{
    QTextStream(stderr) << "quorrin-monitor: " << line << Qt::endl;
}

// The window's icon, decoded once from its XPM.
const QImage& iconImage()
{
    static const QImage image(quorrin_icon_xpm);
    return image;
}

// The window's icon for the desktop notifications.
alerts::NotificationIcon notificationIcon()
{
    const QImage image = iconImage().convertToFormat(QImage::Format_RGBA8888);
    return alerts::NotificationIcon{
        QStringLiteral("quorrin-monitor"), image.width(), image.height(), int(image.bytesPerLine()),
        QByteArray(reinterpret_cast<const char*>(image.constBits()), qsizetype(image.sizeInBytes()))};
}

alerts::Report reportOf(const Main::Options& options)
{
    return options.alertReport ? options.alertReport : alerts::Report(reportOnStandardError);
}

// The icon is made only for the desktop notifications, when they are sent.
alerts::AlertOptions alertOptions(const Main::Options& options, const app::AlertSettings& settings)
{
    alerts::AlertOptions result;
    result.report = reportOf(options);
    result.historyFile = options.historyFile;
    if (settings.desktopNotifications)
        result.icon = notificationIcon();
    return result;
}

}  // namespace

const QString Main::kCaption = QStringLiteral("Quorrin Remote Server Monitor v0.3");

Main::Main(app::Settings& settings, remote::ProbeStarter& starter) : Main(settings, starter, Options{})
{ }

Main::Main(app::Settings& settings, remote::ProbeStarter& starter, Options options)
    : m_settings(settings), m_options(std::move(options)),
      m_ownClient(m_options.client != nullptr ? nullptr : remote::makeClient(m_settings.programs)),
      m_ownSession(m_options.session != nullptr ? nullptr : std::make_unique<remote::Session>()),
      m_client(m_options.client != nullptr ? *m_options.client : *m_ownClient),
      m_session(m_options.session != nullptr ? *m_options.session : *m_ownSession),
      m_scale(ui::TwipsScale::application()), m_serversGrid(new QTableView), m_grid(m_serversGrid, &m_gridModel),
      m_servers(m_options.storeFile), m_servers2(m_options.storeFile),
      m_history(std::make_unique<history::History>(
          history::History::Options{m_options.historyFile, m_settings.historyDays, reportOf(m_options)})),
      m_alerts(std::make_unique<alerts::Alerts>(m_settings.alerts, alertOptions(m_options, m_settings.alerts))),
      m_historyFeed(std::make_unique<alerts::HistoryFeed>(
          *m_history, [this](const QString& domain) { m_grid.showSince(domain, *m_history); })),
      m_acknowledgements(std::make_unique<alerts::Acknowledgements>(alerts::Acknowledgements::Options{
          m_options.historyFile, m_settings.historyDays, reportOf(m_options),
          [this](const QString& domain) { m_grid.showAcknowledgements(domain, *m_acknowledgements); }})),
      // The acknowledgements before the alerts: an acknowledgement that an observation ends
      // holds back nothing of it.
      m_observations(std::make_unique<alerts::ObservationFanOut>(
          alerts::RebootRule([this](const QString& domain) { return m_historyFeed->lastUptime(domain); }),
          std::vector<alerts::ObservationSink*>{m_historyFeed.get(), m_acknowledgements.get(), m_alerts.get()})),
      m_cycle(std::make_unique<CheckCycle>(m_grid, m_servers, m_servers2, m_settings, *m_observations, m_control,
                                           starter, this)),
      m_gridActions(std::make_unique<GridActions>(m_grid, m_servers2, m_settings, *m_observations, m_control, starter,
                                                  m_client, m_session, this))
{
    if (!m_options.endProgram)
        m_options.endProgram = [](int status) { QCoreApplication::exit(status); };
    m_alerts->holdBack([this](const alerts::AlertChange& change) { return m_acknowledgements->holdsBack(change); });
    if (!m_options.openMaintenanceAt) {
        if (m_options.openMaintenance) {
            m_options.openMaintenanceAt = [open = m_options.openMaintenance](QWidget* parent, const QString&) {
                open(parent);
            };
        } else {
            const QString storeFile = m_options.storeFile;
            m_options.openMaintenanceAt = [this, storeFile](QWidget* parent, const QString& domain) {
                maintenance::openServerMaintenance(
                    parent, m_settings, storeFile, domain, [this](QWidget* over) { showSettings(over); },
                    [this](const store::ServerRecord& before) { forgetLogin(before); },
                    // A verification window may outlive the maintenance window; the monitor's
                    // window is gone only at the program's end.
                    [self = QPointer<Main>(this)](const QString& domain) -> maintenance::HostKeyDialog* {
                        return self ? self->acceptHostKeyOf(domain) : nullptr;
                    });
            };
        }
    }
    if (!m_options.openMaintenance)
        m_options.openMaintenance = [open = m_options.openMaintenanceAt](QWidget* parent) { open(parent, QString()); };

    setWindowTitle(kCaption);
    setWindowIcon(QIcon(QPixmap::fromImage(iconImage())));

    // The controls lie on a surface of their own inside a scroll area: on a screen too small for
    // the surface's least size the window stays inside the screen and its content scrolls.
    m_scroller = new QScrollArea(this);
    m_scroller->setObjectName(QStringLiteral("ContentScroller"));
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setFocusPolicy(Qt::NoFocus);
    m_scroller->setWidgetResizable(true);
    auto* client = new QWidget;
    m_content = client;
    client->setObjectName(QStringLiteral("Content"));

    m_refreshBut = new QPushButton(QStringLiteral("&Refresh"), client);
    m_refreshBut->setGeometry(m_scale.rect(120, 120, 1095, 375));
    m_refreshBut->setEnabled(false);

    m_skipBut = new QPushButton(QStringLiteral("&Skip"), client);
    m_skipBut->setGeometry(m_scale.rect(1440, 120, 1095, 375));
    m_skipBut->setEnabled(false);

    auto* check1 = new QCheckBox(QStringLiteral("SMS Notifications"), client);
    check1->setGeometry(m_scale.rect(3240, 240, 1935, 195));
    check1->setEnabled(false);
    check1->setChecked(false);

    m_menuBut = new QPushButton(QStringLiteral("Server &Maintenance"), client);
    m_menuBut->setGeometry(m_scale.rect(5040, 120, 1695, 375));
    // Enter presses the focused button, as in a dialog.
    for (QPushButton* button : {m_refreshBut, m_skipBut, m_menuBut})
        button->setAutoDefault(true);

    m_settingsAction = menuBar()->addAction(QStringLiteral("Se&ttings..."), this, [this] { showSettings(this); });

    m_serversGrid->setParent(client);
    m_serversGrid->setObjectName(QStringLiteral("ServersGrid"));
    m_serversGrid->setAccessibleName(QStringLiteral("Servers"));
    m_serversGrid->setAccessibleDescription(QStringLiteral("One row per server: Server, Status, Uptime, RAID, Backup"));
    m_serversGrid->setGeometry(m_scale.rect(kGridLeftTwips, kGridTopTwips, 3615, 3135));
    // One empty row until the first activation reads the store.
    m_gridModel.appendServer(QString());
    m_serversGrid->setModel(&m_gridModel);
    m_serversGrid->verticalHeader()->setVisible(false);
    m_serversGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The current cell shows a focus frame only: a selection fill would hide the state colours.
    m_serversGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // Painting moves the current cell; the view must not scroll the server names away for it.
    m_serversGrid->setAutoScroll(false);
    m_serversGrid->setWordWrap(false);
    // State colours exactly as painted, line feeds shown as spaces.
    m_serversGrid->setItemDelegate(new StateCellDelegate(m_serversGrid));
    // The grid is one stop of Tab: the arrows move within it.
    m_serversGrid->setTabKeyNavigation(false);
    setTabOrder(m_refreshBut, m_skipBut);
    setTabOrder(m_skipBut, m_menuBut);
    setTabOrder(m_menuBut, m_serversGrid);
    m_scroller->setWidget(client);
    setCentralWidget(m_scroller);
    client->installEventFilter(this);
    // A control that takes the focus, by Tab or by its access key, is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_content->isAncestorOf(now))
            m_scroller->ensureWidgetVisible(now);
    });
    m_columnShare = new ui::ColumnShare(m_serversGrid);
    m_placement = new ui::WindowPlacement(this, m_options.windowStateFile, QStringLiteral("monitor"));

    m_timer1 = new QTimer(this);
    m_timer1->setInterval(60000);

    // The status line, added under the grid as drawn: the window grows by its height.
    m_statusLine = new QLabel(client);
    m_statusLine->setObjectName(QStringLiteral("StatusLine"));
    m_statusLine->setAccessibleName(QStringLiteral("Progress"));
    m_statusLine->setTextFormat(Qt::PlainText);  // it names stored domains
    m_statusLine->setFixedHeight(statusLineHeight(*m_statusLine));
    client->setMinimumSize(leastContentSize());
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(1000);
    connect(m_progressTimer, &QTimer::timeout, this, &Main::showProgress);

    connect(m_refreshBut, &QPushButton::clicked, this, &Main::RefreshBut_Click);
    connect(m_skipBut, &QPushButton::clicked, this, &Main::SkipBut_Click);
    connect(m_menuBut, &QPushButton::clicked, this, &Main::MenuBut_Click);
    connect(m_timer1, &QTimer::timeout, this, &Main::Timer1_Timer);
    connect(m_timer1, &QTimer::timeout, this, &Main::showProgress);
    connect(m_serversGrid, &QTableView::doubleClicked, this, &Main::ServersGrid_DblClick);
    makeRowMenu();
    connect(&m_control, &CycleControl::checkingChanged, this, &Main::setCycleButtons);
    connect(m_cycle.get(), &CheckCycle::storeFailed, this, [this](const QString& message) {
        reportFailure(QStringLiteral("The check of the servers stopped."), message);
    });
    connect(m_cycle.get(), &CheckCycle::localFailure, this, [this](const QString& message) {
        ui::messageBoxes().show(this, ui::MessageStyle::Critical, message, kCaption);
    });
    connect(m_cycle.get(), &CheckCycle::quitReached, this, [this] { endProgram(0); });
    // A History window left open all day shows each cycle's changes when the cycle has ended,
    // with the filters it has.
    connect(m_cycle.get(), &CheckCycle::ended, this, [this] {
        if (m_historyWindow && m_historyWindow->isVisible())
            m_historyWindow->reload(gridDomains());
        // A cycle that fell due while one row was checked runs now, once the end has returned.
        if (m_cycleDue) {
            m_cycleDue = false;
            QTimer::singleShot(0, this, [this] {
                if (!m_control.Checking() && QApplication::activeModalWidget() == nullptr)
                    runCycle();
            });
        }
    });

    makeTray();

    Load();
}

Main::~Main()
{
    m_placement->save();
    // Probes still running end with their owners; the view lets go of the model first.
    m_gridActions.reset();
    m_cycle.reset();
    m_serversGrid->setModel(nullptr);
    qCDebug(lcCycle) << "monitor window destroyed";
}

void Main::Load()
{
    m_serversGrid->setColumnWidth(Column::Server, m_scale.fromTwips(2500));
    m_serversGrid->setColumnWidth(Column::Uptime, m_scale.fromTwips(1200));
    m_serversGrid->setColumnWidth(Column::Backup, m_scale.fromTwips(1500));
    // Status and RAID are as wide as the longest text they can show.
    m_serversGrid->setColumnWidth(Column::Status,
                                  StateCellDelegate::columnWidthFor(*m_serversGrid, Column::Status, statusTexts()));
    m_serversGrid->setColumnWidth(Column::Raid,
                                  StateCellDelegate::columnWidthFor(*m_serversGrid, Column::Raid, raidTexts()));
    // Health, right of Backup, was added to the window as drawn: the window grows by its width.
    const int health = StateCellDelegate::columnWidthFor(*m_serversGrid, Column::Health, healthTexts());
    m_serversGrid->setColumnWidth(Column::Health, health);
    // The widths above as drawn; a wider grid shares its extra width among the columns.
    m_columnShare->takeDrawnWidths();

    // Where the user left the window, else at its drawn size centred on its screen; inside the
    // screen's available area either way.
    m_placement->place(m_scale.size(7470, 8265) + QSize(health, statusLineHeight(*m_statusLine)));

    // The cursors open with the first activation, which reads the store anyway and reports a
    // store that cannot be opened.
    m_timer1->start();
    showProgress();
}

void Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        QTimer::singleShot(0, this, &Main::Activate);
    }
}

// The content's least size: the row of buttons as drawn with its margin, and below it a grid
// of its header and two rows above the status line. A smaller window scrolls it.
QSize Main::leastContentSize() const
{
    const int width = m_scale.fromTwips(kButtonRowRightTwips + kGridLeftTwips);
    const int grid = m_serversGrid->horizontalHeader()->sizeHint().height()
        + 2 * m_serversGrid->verticalHeader()->defaultSectionSize() + 2 * m_serversGrid->frameWidth();
    const int height = m_scale.fromTwips(kGridTopTwips + kGridLeftTwips) + grid + statusLineHeight(*m_statusLine)
        + m_scale.fromTwips(kGridLeftTwips) / 2;
    return {width, height};
}

bool Main::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        layoutGrid();
    return QMainWindow::eventFilter(watched, event);
}

void Main::layoutGrid()
{
    if (m_resizing)
        return;
    m_resizing = true;
    // The grid fills the client area below the buttons, with the same margins on every side;
    // in a window too small for that it keeps its last valid size in that dimension.
    const QWidget* client = m_content;
    const int line = statusLineHeight(*m_statusLine);
    const int height = m_scale.toTwips(client->height() - line) - kGridTopTwips - kGridLeftTwips;
    const int width = m_scale.toTwips(client->width()) - 2 * kGridLeftTwips;
    QRect geometry = m_serversGrid->geometry();
    if (height >= 0)
        geometry.setHeight(m_scale.fromTwips(height));
    if (width >= 0)
        geometry.setWidth(m_scale.fromTwips(width));
    m_serversGrid->setGeometry(geometry);
    m_statusLine->setGeometry(geometry.left(), geometry.bottom() + 1 + m_scale.fromTwips(kGridLeftTwips) / 2,
                              geometry.width(), line);
    m_resizing = false;
}

void Main::setCycleButtons(bool running)
{
    m_refreshBut->setEnabled(!running);
    m_skipBut->setEnabled(running);
    if (m_tray)
        m_tray->setRefreshEnabled(!running);
    if (running)
        m_progressTimer->start();
    else
        m_progressTimer->stop();
    showProgress();
}

CycleProgress Main::progress() const
{
    const QDateTime now = QDateTime::currentDateTime();
    CycleProgress progress;
    progress.running = m_cycle->isRunning();
    progress.total = m_servers.isOpen() ? m_servers.recordCount() : 0;
    progress.probes = m_cycle->runningProbes(now);
    progress.limitSeconds = m_settings.probeTimeLimit;
    progress.lastEnded = m_cycle->lastEnded();
    // A cycle starts at every fifth tick of the timer.
    if (m_timer1->isActive())
        progress.nextDue = now.addMSecs(m_timer1->remainingTime() + qint64(4 - m_timerTicks) * m_timer1->interval());
    return progress;
}

void Main::showProgress()
{
    const QString text = progress().text();
    m_statusLine->setText(text);
    if (m_tray)
        m_tray->setProgress(text);
}

void Main::reportFailure(const QString& what, const QString& message)
{
    ui::messageBoxes().show(this, ui::MessageStyle::Critical, what + QStringLiteral("\n\n") + message, kCaption);
}

void Main::Activate()
{
    if (m_ending)
        return;
    // A cycle still running writes into the rows that are rebuilt now: it stops first.
    m_control.requestStop();
    try {
        m_grid.clear();
        std::optional<StoreError> failure = attempt([&] { m_servers.openOrRefresh(); });
        if (!failure)
            failure = attempt([&] { m_servers2.isOpen() ? m_servers2.Refresh() : m_servers2.openForLookups(); });
        if (!failure) {
            try {
                failure = attempt([&] { m_servers.MoveFirst(); });
            } catch (const StoreError& error) {
                if (error.number() == StoreErrorNumber::NoCurrentRecord)
                    forgetRemovedServers({});  // no server is stored any more
                throw;
            }
        }
        QSet<QString> stored;
        stored.reserve(m_servers.recordCount());
        m_grid.reserve(m_servers.recordCount());
        while (!failure && !m_servers.AtEOF()) {
            failure = attempt([&] {
                const QString domain = m_servers.text(store::Field::Domain);
                m_grid.addItem(domain);
                m_grid.showAcknowledgementsAt(m_gridModel.rowCount(), *m_acknowledgements);
                stored.insert(domain);
            });
            if (!failure)
                failure = attempt([&] { m_servers.MoveNext(); });
        }
        if (!failure) {
            if (const QString warning = store::readableByOthersWarningOnce(m_options.storeFile); !warning.isEmpty())
                QTextStream(stderr) << "quorrin-monitor: warning: " << warning << '\n';
        }
        if (failure) {
            reportFailure(QStringLiteral("The server list could not be read."), failure->message());
            setCycleButtons(false);
            return;
        }
        forgetRemovedServers(stored);
    } catch (const StoreError& error) {
        // No current record: the activation ends quietly with what it has done.
        if (error.number() != StoreErrorNumber::NoCurrentRecord)
            reportFailure(QStringLiteral("The server list could not be read."), error.message());
        return;
    }
    // The cycle is not run again when it fails: it has logged in to servers already. The one
    // store step in it that reaches the file, the baseline write, is tried again by itself.
    runCycle();
}

// A server removed or renamed in Server Maintenance is no longer in the rebuilt rows: the alerts
// forget it, and a server stored under a new name starts anew.
void Main::forgetRemovedServers(const QSet<QString>& stored)
{
    m_alerts->forgetAllBut(stored);
    m_acknowledgements->forgetAllBut(stored);
    m_observations->rebootRule().forgetAllBut(stored);
}

void Main::runCycle()
{
    if (!m_ending)
        m_cycle->CheckServers();
}

void Main::Timer1_Timer()
{
    m_timerTicks += 1;
    if (m_timerTicks != 5)
        return;
    m_timerTicks = 0;
    if (!m_control.Checking())
        runCycle();
    else if (m_cycle->checkedRow() > 0)
        m_cycleDue = true;
}

void Main::RefreshBut_Click()
{
    runCycle();
}

// Skip ends the probes that the cycle and the RAID check own, each its own client; their rows
// are written as ended by Skip. A terminal or a verification login is no probe of theirs.
void Main::SkipBut_Click()
{
    m_cycle->skip();
    m_gridActions->skip();
}

void Main::MenuBut_Click()
{
    openMaintenanceFor(QString());
}

void Main::openMaintenanceFor(const QString& domain)
{
    SkipBut_Click();
    // The running check, and a RAID re-read, stop before the store can change under them.
    m_control.requestStop();
    if (domain.isEmpty())
        m_options.openMaintenance(this);
    else
        m_options.openMaintenanceAt(this, domain);
    if (m_ending)
        return;
    // The monitor window is active again: rebuild the rows and check, once this handler and
    // whatever it interrupted have returned.
    QTimer::singleShot(0, this, &Main::Activate);
}

void Main::ServersGrid_DblClick()
{
    m_gridActions->DblClick();
}

void Main::showFromTray()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

// Refresh and Server Maintenance from the tray are the window's own buttons: a button that is
// disabled does nothing, and neither does one that a modal window in front of it would block.
void Main::clickFromTray(QPushButton* button)
{
    if (QApplication::activeModalWidget() != nullptr)
        return;
    button->click();
}

// Quit is a close that ends the program even where a close hides the window to the tray.
void Main::quitFromTray()
{
    m_quitChosen = true;
    close();
}

void Main::makeRowMenu()
{
    m_rowMenu = new RowMenu(m_serversGrid, m_gridModel, this);
    RowTargets targets;
    targets.checkNow = [this](int row) { checkNow(row); };
    targets.canCheckNow = [this](int row) { return canCheckNow(row); };
    targets.openTerminal = [this](int row) { m_gridActions->openTerminal(row); };
    targets.rereadRaid = [this](int row) { m_gridActions->rereadRaid(row); };
    targets.canRereadRaid = [this](int row) { return m_gridActions->canRereadRaid(row); };
    // Server Maintenance as by its button: the cycle stops first, and the rows are rebuilt after.
    targets.editServer = [this](const QString& domain) {
        if (m_menuBut->isEnabled() && QApplication::activeModalWidget() == nullptr)
            openMaintenanceFor(domain);
    };
    targets.acceptHostKey = [this](const QString& domain) { acceptHostKeyOf(domain); };
    targets.canAcknowledge = [this](int row) {
        const ServerRow* server = m_grid.server(row);
        return server && !m_acknowledgements->faults(server->domain).isEmpty();
    };
    targets.acknowledge = [this](int row) {
        if (QApplication::activeModalWidget() == nullptr)
            acknowledgeFault(row);
    };
    targets.showHistory = [this](const QString& domain) { showHistoryOf(domain); };
    addRowEntries(*m_rowMenu, m_gridModel, targets);
}

bool Main::canCheckNow(int row) const
{
    return !m_ending && !m_control.Checking() && m_gridActions->raidCheckRow() != row;
}

void Main::checkNow(int row)
{
    if (canCheckNow(row))
        m_cycle->checkServer(row);
}

maintenance::HostKeyDialog* Main::acceptHostKeyOf(const QString& domain)
{
    // A cursor of its own, read-only: the cycle's and the grid actions' stay where they are.
    store::ServerCursor servers(m_options.storeFile);
    std::optional<store::ServerRecord> record;
    try {
        servers.openReadOnly();
        if (servers.FindFirst(domain))
            record = servers.record();
    } catch (const StoreError& error) {
        reportFailure(QStringLiteral("The host key of %1 cannot be read").arg(domain), error.message());
        return nullptr;
    }
    if (!record) {
        ui::messageBoxes().show(this, ui::Critical, ui::serverGoneMessage(domain), kCaption);
        return nullptr;
    }
    // Over a modal window that is open (the editor's verification), whose modality would block a
    // window of the monitor's own.
    QWidget* over = QApplication::activeModalWidget();
    return maintenance::HostKeyDialog::openFor(*record, m_settings.cipher, m_client, over != nullptr ? over : this);
}

void Main::acknowledgeFault(int row)
{
    const ServerRow* server = m_grid.server(row);
    if (!server)
        return;
    const QString domain = server->domain;
    const QList<alerts::KnownFault> faults = m_acknowledgements->faults(domain);
    if (faults.isEmpty())
        return;
    AcknowledgeDialog dialog(domain, faults, m_acknowledgements->memoryNoticeOnce(), this);
    ui::centreOver(&dialog, this);
    if (dialog.exec() != QDialog::Accepted || m_ending)
        return;
    if (!m_acknowledgements->acknowledge(domain, dialog.fault(), dialog.comment())) {
        ui::messageBoxes().show(this, ui::MessageStyle::Information,
                                QStringLiteral("The state of %1 changed meanwhile: nothing was acknowledged.\n\n%2")
                                    .arg(domain, AcknowledgeDialog::faultText(domain, dialog.fault())),
                                kCaption);
        return;
    }
    if (m_historyWindow && m_historyWindow->isVisible())
        m_historyWindow->reload(gridDomains());
}

void Main::showHistory()
{
    showHistoryOf(QString());
}

QStringList Main::gridDomains() const
{
    QStringList domains;
    for (int index = 0; index < m_gridModel.rowCount(); ++index) {
        if (!m_gridModel.row(index)->domain.isEmpty())
            domains.append(m_gridModel.row(index)->domain);
    }
    return domains;
}

void Main::showHistoryOf(const QString& domain)
{
    if (!m_historyWindow) {
        m_historyWindow = new HistoryWindow(*m_history, this);
        m_historyWindow->setAcknowledgements([this] { return m_acknowledgements->all(); });
    }
    // Each opening stands over the monitor window; a window already open stays where it is.
    if (!m_historyWindow->isVisible())
        ui::centreOver(m_historyWindow, this);
    m_historyWindow->reload(gridDomains());
    m_historyWindow->filter(domain);
    m_historyWindow->show();
    m_historyWindow->raise();
    m_historyWindow->activateWindow();
}

// The tray icon when the TrayIcon setting asks for it and the desktop has a tray.
void Main::makeTray()
{
    if (!m_settings.trayIcon || !TrayIcon::available())
        return;
    m_tray = std::make_unique<TrayIcon>(m_gridModel, iconImage());
    m_tray->setRefreshEnabled(m_refreshBut->isEnabled());
    m_tray->setProgress(m_statusLine->text());
    m_tray->setBlocked(QApplication::activeModalWidget() != nullptr);
    // The menu's entries act once the tray's own call has returned, as the buttons would.
    connect(m_tray.get(), &TrayIcon::showRequested, this, &Main::showFromTray);
    connect(
        m_tray.get(), &TrayIcon::refreshRequested, this, [this] { clickFromTray(m_refreshBut); }, Qt::QueuedConnection);
    connect(
        m_tray.get(), &TrayIcon::maintenanceRequested, this, [this] { clickFromTray(m_menuBut); },
        Qt::QueuedConnection);
    connect(
        m_tray.get(), &TrayIcon::historyRequested, this, [this] { showHistory(); }, Qt::QueuedConnection);
    connect(
        m_tray.get(), &TrayIcon::settingsRequested, this,
        [this] {
            if (QApplication::activeModalWidget() == nullptr)
                showSettings(this);
        },
        Qt::QueuedConnection);
    connect(m_tray.get(), &TrayIcon::quitRequested, this, &Main::quitFromTray, Qt::QueuedConnection);
}

// A server's login changed in the editor: the connection kept for the old one ends and its ssh -G
// answer is forgotten, so that the next probe logs in with the new one (a wrong password shows at
// once). Only its host, port and user matter here, so an unreadable old password does not stop it.
void Main::forgetLogin(store::ServerRecord before)
{
    store::CredentialsResult old = store::loginCredentials(before, m_settings.cipher);
    if (!old.credentials && old.problem == store::CredentialsProblem::NoUsablePassword) {
        before.serverPassword.clear();
        old = store::loginCredentials(before, m_settings.cipher);
    }
    if (old.credentials)
        m_client.forgetServer(*old.credentials, m_session);
}

void Main::showSettings(QWidget* parent)
{
    const std::vector<std::size_t> changed = maintenance::openSettingsWindow(parent, app::settingsFilePath());
    if (changed.empty())
        return;
    // The client's settings: every kept connection ends and every learnt login is forgotten.
    const auto changesLogins = [](std::size_t row) {
        const settings::Key key = settings::kSettings[row].key;
        return key == settings::Key::SshClient || key == settings::Key::SshProgram || key == settings::Key::KeyFile;
    };
    if (std::any_of(changed.begin(), changed.end(), changesLogins)) {
        m_client.endKeptConnections(m_session, remote::Session::kConnectionEndStepMs);
        m_session.forgetLogins();
    }
    try {
        m_settings = app::loadExistingSettings();
    } catch (const app::SettingsError& error) {
        ui::messageBoxes().show(this, ui::MessageStyle::Critical, error.message(), kCaption);
        return;
    }
    applySettings();
}

// What the next probe does not read by itself takes effect now: the tray icon and the alerts'
// channels. The history keeps its days until the next start.
void Main::applySettings()
{
    if (!m_settings.trayIcon && m_tray) {
        // Gone once the event that may come from its own menu has been handled.
        m_tray.release()->deleteLater();
        showFromTray();  // a window hidden to the tray would have no way back
    } else if (m_settings.trayIcon && !m_tray) {
        makeTray();
    }
    m_alerts->useChannels(m_settings.alerts, alertOptions(m_options, m_settings.alerts));
}

// A modal window of the monitor (a prompt, the maintenance window) blocks this one: the tray's
// entries for the window's buttons are greyed out until it has closed.
bool Main::event(QEvent* event)
{
    if (m_tray && (event->type() == QEvent::WindowBlocked || event->type() == QEvent::WindowUnblocked))
        m_tray->setBlocked(event->type() == QEvent::WindowBlocked);
    return QMainWindow::event(event);
}

void Main::closeEvent(QCloseEvent* event)
{
    m_placement->save();
    if (m_tray && m_settings.closeToTray && !m_quitChosen) {
        event->ignore();
        hide();
        return;
    }
    const bool refused = m_control.Checking();
    if (refused) {
        event->ignore();
        m_control.requestQuit();
    }
    SkipBut_Click();
    if (refused)
        return;
    event->accept();
    m_control.requestStop();
    // Closed from inside a wait (a RAID check's message box): every event loop is to return.
    // Quit from the tray may close a hidden window, whose close ends no event loop by itself.
    if (QThread::currentThread()->loopLevel() > 1 || m_quitChosen)
        endProgram(0);
}

void Main::endOnSignal(int status)
{
    SkipBut_Click();
    m_control.requestStop();
    endProgram(status);
}

void Main::endProgram(int status)
{
    m_ending = true;
    m_timer1->stop();
    qCDebug(lcCycle) << "program ends with status" << status;
    m_options.endProgram(status);
}

}  // namespace quorrin::monitor
