#pragma once

// The dialog of the row menu's "Acknowledge...": which known fault of a server to acknowledge
// (chosen from a list when the server has several), an optional comment, and, when the
// acknowledgements cannot be kept in the history file, the sentence that says so. What an
// acknowledgement is and when it ends is alerts::Acknowledgements'; this only asks.

#include "alerts/Acknowledgements.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorrin::monitor {

class AcknowledgeDialog : public QDialog {
    Q_OBJECT

public:
    // The longest comment kept.
    static constexpr int kCommentLength = 200;
    static const QString kTitle;

    // faults: not empty. notice: shown above the buttons when not empty.
    AcknowledgeDialog(const QString& domain, QList<alerts::KnownFault> faults, const QString& notice,
                      QWidget* parent = nullptr);

    // The fault chosen and the comment typed (without surrounding blanks).
    alerts::KnownFault fault() const;
    QString comment() const;

    // A fault in words: "RAID degraded: md0 degraded, sdb1 failed".
    static QString faultText(const QString& domain, const alerts::KnownFault& fault);

    QLabel* heading() const { return m_heading; }
    QComboBox* faultBox() const { return m_faultBox; }  // shown only for several faults
    QLineEdit* commentBox() const { return m_commentBox; }
    QLabel* noticeLabel() const { return m_notice; }
    QPushButton* acknowledgeButton() const { return m_acknowledge; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QList<alerts::KnownFault> m_faults;
    QLabel* m_heading = nullptr;
    QComboBox* m_faultBox = nullptr;
    QLineEdit* m_commentBox = nullptr;
    QLabel* m_notice = nullptr;
    QPushButton* m_acknowledge = nullptr;
    QPushButton* m_cancel = nullptr;
};

}  // namespace quorrin::monitor
