#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace quorrin::maintenance {

// The KeyPress handler of a text box: every character typed into the box passes through a rule
// that may keep it, replace it or drop it, before the box sees it. Keys that type no character
// pass unchanged, and so does text pasted into the box. Characters that an input method commits
// count as typed.
class TypedKeyFilter : public QObject {
    Q_OBJECT

public:
    // The rule gets the typed characters and the box; it returns what the box receives instead.
    using Rule = std::function<QString(const QString& typed, const QLineEdit& box)>;

    // Installs itself on the box; owned by the box.
    TypedKeyFilter(QLineEdit* box, Rule rule);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_box;
    Rule m_rule;
    bool m_resending = false;
};

}  // namespace quorrin::maintenance
