/*
 * Keeps a tray icon in step with the grid's model. The model's change signals run update(), which
 * sums up the whole grid again, compares the result with the last one shown and passes on only
 * what differs: the picture for a new state, the tooltip for a new text. The progress text comes
 * in separately and is joined to the summary in showToolTip(). Menu choices and clicks leave as
 * signals for the owner to act on.
 */
#include "monitor/TrayIcon.h"

#include "monitor/GridModel.h"
#include "monitor/PlainTip.h"

#include <QAction>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <algorithm>
#include <utility>

namespace quorrin::monitor {

namespace {

// The mark of each state on the picture.
QColor stateColour(TrayState state)
{
    switch (state) {
    case TrayState::Well: return QColor(0, 160, 0);
    case TrayState::Checking: return QColor(128, 128, 128);
    case TrayState::Bad: return QColor(255, 0, 0);
    }
    // The switch has no default, so a compiler that warns of unhandled enumerators can point out a
    // new state. Only a value outside the three gets this invalid colour.
    return QColor();
}

// An icon with a freedesktop name and a picture of its own: a StatusNotifierItem host shows the
// name from its icon theme and falls back on the picture, which the XEmbed tray always shows.
class StateIconEngine : public QIconEngine {
public:
    StateIconEngine(QString name, QImage picture, const QColor& mark)
        : m_name(std::move(name)), m_picture(std::move(picture)), m_mark(mark)
    { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::Antialiasing);
        // The picture is stretched to fill rect, so one that is not square loses its proportions
        // in a square icon.
        painter->drawImage(rect, m_picture);
        // A dot in the lower right corner, with a white rim to stand out on any picture.
        const int side = std::max(6, rect.width() / 2);
        // QRect::right() is the last pixel inside, hence the + 1. In a 22 pixel icon side is 11
        // and the dot covers pixels 11 to 21; below 12 pixels it stays 6 wide.
        const QRect dot(rect.right() + 1 - side, rect.bottom() + 1 - side, side, side);
        painter->setPen(QPen(Qt::white, std::max(1, side / 8)));
        painter->setBrush(m_mark);
        painter->drawEllipse(dot.adjusted(1, 1, -1, -1));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new pixmap's content is undefined, and paint() does not clear what lies under
        // transparent parts of the picture.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    // The caller owns the copy. QImage shares its data implicitly, so no pixels are copied here.
    QIconEngine* clone() const override { return new StateIconEngine(m_name, m_picture, m_mark); }
    QString iconName() override { return m_name; }
    bool isNull() override { return m_picture.isNull(); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // Sizes for a host that asks which ones there are; pixmap() draws any other size as well.
        return {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    }

private:
    QString m_name;
    QImage m_picture;
    QColor m_mark;
};

}  // namespace

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

TrayIcon::TrayIcon(const GridModel& model, QImage picture, QObject* parent)
    : QObject(parent), m_model(model), m_picture(std::move(picture)), m_menu(std::make_unique<QMenu>()),
      m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_refresh = m_menu->addAction(QStringLiteral("&Refresh"));
    m_maintenance = m_menu->addAction(QStringLiteral("&Server Maintenance"));
    m_history = m_menu->addAction(QStringLiteral("&History"));
    m_settings = m_menu->addAction(QStringLiteral("Se&ttings..."));
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QStringLiteral("&Quit"));
    connect(m_refresh, &QAction::triggered, this, &TrayIcon::refreshRequested);
    connect(m_maintenance, &QAction::triggered, this, &TrayIcon::maintenanceRequested);
    connect(m_history, &QAction::triggered, this, &TrayIcon::historyRequested);
    connect(m_settings, &QAction::triggered, this, &TrayIcon::settingsRequested);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    // The tray icon does not take ownership of the menu, so m_menu has to keep it alive for as
    // long as the icon exists.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a middle click or the request for the menu, do not ask for the
        // window. A double click can also report a Trigger first, so receivers must cope with
        // showRequested() coming twice.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit showRequested();
    });

    // The signals' arguments are dropped, as update() reads all rows anyway.
    connect(&model, &QAbstractItemModel::dataChanged, this, &TrayIcon::update);
    connect(&model, &QAbstractItemModel::rowsInserted, this, &TrayIcon::update);
    connect(&model, &QAbstractItemModel::rowsRemoved, this, &TrayIcon::update);
    connect(&model, &QAbstractItemModel::modelReset, this, &TrayIcon::update);
    // The first update comes before show(), so that the icon already has its picture and tooltip
    // when it appears.
    update();
    m_icon->show();
}

TrayIcon::~TrayIcon()
{
    // The icon lets go of its menu before the menu goes.
    m_icon.reset();
}

void TrayIcon::setRefreshEnabled(bool enabled)
{
    // The wish is kept even while blocked, so that setBlocked(false) can apply it: a Refresh
    // disabled during the block stays grey afterwards.
    m_refreshWanted = enabled;
    m_refresh->setEnabled(enabled && !m_blocked);
}

void TrayIcon::setBlocked(bool blocked)
{
    m_blocked = blocked;
    m_refresh->setEnabled(m_refreshWanted && !blocked);
    m_maintenance->setEnabled(!blocked);
    m_settings->setEnabled(!blocked);
}

void TrayIcon::update()
{
    const TraySummary summary = summarizeGrid(m_model);
    // m_summary starts out as a default that was never shown, so m_shown is needed to let the
    // first summary through even if it were equal.
    if (m_shown && summary == m_summary)
        return;
    // A new engine is made only for a new state, so a change that affects just the tooltip does
    // not send the picture again. QIcon takes ownership of the engine.
    if (!m_shown || summary.state != m_summary.state)
        m_icon->setIcon(QIcon(new StateIconEngine(trayIconName(summary.state), m_picture, stateColour(summary.state))));
    // Compare before m_summary is overwritten, but call showToolTip() after it, because that reads
    // the text from m_summary.
    const bool tipChanged = !m_shown || summary.toolTip != m_summary.toolTip;
    m_summary = summary;
    m_shown = true;
    if (tipChanged)
        showToolTip();
}

void TrayIcon::setProgress(const QString& progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    if (m_shown)
        showToolTip();
}

void TrayIcon::showToolTip()
{
    QString tip = m_summary.toolTip;
    // The line feed is added only with a progress text, so the tooltip never ends in an empty
    // line.
    if (!m_progress.isEmpty())
        tip += QLatin1Char('\n') + m_progress;
    m_icon->setToolTip(plainTip(tip));  // it names the stored domains
}

}  // namespace quorrin::monitor
