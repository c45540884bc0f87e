/*
 * Asks which of a server's known faults to acknowledge and takes a comment, without recording
 * anything itself. The constructor adapts the form to the number of faults: one is named in the
 * heading and its list is hidden, several are offered in the list. The caller reads fault() and
 * comment() once the dialog has been accepted. Both the heading and the list word a fault through
 * faultText(), so they agree.
 */
#include "monitor/AcknowledgeDialog.h"

#include "alerts/DesktopNotifier.h"
#include "check/ProbeJudgement.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorrin::monitor {

namespace {

constexpr int kShownReason = 120;  // a reason's characters shown in the list

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // it quotes a server's words
    label->setWordWrap(true);
    return label;
}

}  // namespace

const QString AcknowledgeDialog::kTitle = QStringLiteral("Acknowledge a known fault");

QString AcknowledgeDialog::faultText(const QString& domain, const alerts::KnownFault& fault)
{
    // Only the fields that describe the fault are filled in; a KnownFault carries its aspect and
    // state, and the change is built just to borrow the wording of the alerts.
    alerts::AlertChange change;
    change.domain = domain;
    change.aspect = fault.aspect;
    change.newState = fault.state;
    const QString words = alerts::changeWords(change);
    const QString reason = check::oneLineText(fault.reason, kShownReason);
    // Without a reason the colon is left out too, so the text never ends in ": ".
    return reason.isEmpty() ? words : words + QStringLiteral(": ") + reason;
}

AcknowledgeDialog::AcknowledgeDialog(const QString& domain, QList<alerts::KnownFault> faults, const QString& notice,
                                     QWidget* parent)
    : QDialog(parent), m_faults(std::move(faults))
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("AcknowledgeDialog"));

    // Read from m_faults, because the parameter has been moved from.
    const bool several = m_faults.size() > 1;
    m_heading = plainLabel(several ? QStringLiteral("%1 has several known faults. Acknowledge one of them; its cell "
                                                    "stays as it is, and no alert repeats it until it changes.")
                                         .arg(domain)
                                   : QStringLiteral("Acknowledge the fault of %1: %2\nIts cell stays as it is, and no "
                                                    "alert repeats it until it changes.")
                                         .arg(domain, m_faults.isEmpty() ? QString() : faultText(domain, m_faults[0])),
                           this);
    m_heading->setObjectName(QStringLiteral("Heading"));

    m_faultBox = new QComboBox(this);
    m_faultBox->setObjectName(QStringLiteral("FaultBox"));
    // Items are added in the order of m_faults, so that an index in the box is an index in the
    // list; fault() relies on this, and sorting the box would break it.
    for (const alerts::KnownFault& fault : std::as_const(m_faults))
        m_faultBox->addItem(faultText(domain, fault));
    m_commentBox = new QLineEdit(this);
    m_commentBox->setObjectName(QStringLiteral("CommentBox"));
    m_commentBox->setMaxLength(kCommentLength);
    m_commentBox->setPlaceholderText(QStringLiteral("for example: waiting for the new disk"));

    auto* form = new QFormLayout;
    auto* faultLabel = new QLabel(QStringLiteral("&Fault:"), this);
    faultLabel->setBuddy(m_faultBox);
    auto* commentLabel = new QLabel(QStringLiteral("C&omment (optional):"), this);
    commentLabel->setBuddy(m_commentBox);
    form->addRow(faultLabel, m_faultBox);
    form->addRow(commentLabel, m_commentBox);
    // Row 0 is the fault list, the first row added above. It is hidden with its label, yet still
    // filled, so fault() works the same for a single fault.
    form->setRowVisible(0, several);

    m_notice = plainLabel(notice, this);
    m_notice->setObjectName(QStringLiteral("Notice"));
    m_notice->setVisible(!notice.isEmpty());

    m_acknowledge = new QPushButton(QStringLiteral("&Acknowledge"), this);
    m_acknowledge->setObjectName(QStringLiteral("AcknowledgeBut"));
    m_acknowledge->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("CancelBut"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_acknowledge);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addLayout(form);
    layout->addWidget(m_notice);
    layout->addLayout(buttons);

    connect(m_acknowledge, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    (several ? static_cast<QWidget*>(m_faultBox) : m_commentBox)->setFocus(Qt::OtherFocusReason);
    // At least 480 wide, with the height left to the hint: a hint of 350 by 180 gives 480 by 180.
    resize(sizeHint().expandedTo(QSize(480, 0)));
}

alerts::KnownFault AcknowledgeDialog::fault() const
{
    // An empty box has index -1, which is raised to 0; value() then returns a default KnownFault
    // instead of reading past the end of an empty list.
    return m_faults.value(std::max(0, m_faultBox->currentIndex()));
}

QString AcknowledgeDialog::comment() const
{
    // A comment of nothing but blanks comes back empty, the same as none. The length limit applies
    // to the typed text, before trimming.
    return m_commentBox->text().trimmed();
}

}  // namespace quorrin::monitor
