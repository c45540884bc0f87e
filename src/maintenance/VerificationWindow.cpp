#include "maintenance/VerificationWindow.h"

#include "maintenance/ServerVerification.h"
#include "ui/WindowPlacement.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quorrin::maintenance {

namespace {

// A window of its own, for assistive technology too: Qt gives a plain widget without a parent the
// role of a filler, which a screen reader does not announce as a window.
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String(VerificationWindow::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

}  // namespace

VerificationWindow::VerificationWindow(ServerVerification* verification, QWidget* owner)
    : QWidget(nullptr, Qt::Window), m_verification(verification)
{
    static const bool accessibleAsWindow = [] {
        QAccessible::installFactory(accessibleWindow);
        return true;
    }();
    Q_UNUSED(accessibleAsWindow);
    setObjectName(QStringLiteral("VerificationWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    // The last window closed may be this one while the monitor is hidden to the tray: the
    // program goes on.
    setAttribute(Qt::WA_QuitOnClose, false);
    m_verification->setParent(this);
    setWindowTitle(QStringLiteral("Verification of %1").arg(m_verification->domain()));

    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("VerificationResult"));
    // The reason may hold the client's own words: never markup.
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_result->setMinimumWidth(360);

    m_acceptHostKey = new QPushButton(QStringLiteral("&Accept host key..."), this);
    m_acceptHostKey->setObjectName(QStringLiteral("AcceptHostKeyBut"));
    m_acceptHostKey->setVisible(false);
    m_close = new QPushButton(QStringLiteral("&Close"), this);
    m_close->setObjectName(QStringLiteral("CloseBut"));
    m_close->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_acceptHostKey);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_result);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_acceptHostKey, &QPushButton::clicked, this,
            [this]() { emit acceptHostKeyRequested(m_verification->domain()); });
    connect(m_verification, &ServerVerification::ended, this, &VerificationWindow::showState);
    ui::closeWithEscape(this);
    showState();

    if (owner) {
        // A modal window (the maintenance window, the editor) blocks every window but its own:
        // opened over it, this one stays usable while it is open, and outlives it.
        winId();
        if (QWindow* over = owner->window()->windowHandle())
            windowHandle()->setTransientParent(over);
        adjustSize();
        ui::centreOver(this, owner->window());
    }
}

VerificationWindow::~VerificationWindow() = default;

void VerificationWindow::verifyAgain()
{
    if (m_verification->state() == ServerVerification::State::Verifying)
        return;
    m_verification->again();
    showState();
}

void VerificationWindow::showState()
{
    m_result->setText(m_verification->text());
    m_acceptHostKey->setVisible(m_verification->hostKeyAtFault());
    setAccessibleDescription(m_result->text());
}

}  // namespace quorrin::maintenance
