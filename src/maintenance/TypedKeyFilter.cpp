/*
 * Puts a rule between the keyboard and a line edit: the event filter hands typed text to the rule,
 * then lets the event through, swallows it or delivers changed text in its place.
 */
#include "maintenance/TypedKeyFilter.h"

#include "maintenance/KeyRules.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace quorrin::maintenance {

TypedKeyFilter::TypedKeyFilter(QLineEdit* box, Rule rule) : QObject(box), m_box(box), m_rule(std::move(rule))
{
    box->installEventFilter(this);
}

bool TypedKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    // sendEvent() runs the box's event filters again; without the flag the replacement would pass
    // through the rule a second time.
    if (watched != m_box || m_resending)
        return false;

    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.isEmpty())
            return false;
        for (const QChar ch : typed) {
            if (!isTypedCharacter(ch))
                return false;  // a key such as Backspace or Enter, not a typed character
        }
        const QString received = m_rule(typed, *m_box);
        if (received == typed)
            return false;
        if (received.isEmpty())
            return true;  // dropped
        // The box receives the same key press carrying the replaced characters.
        QKeyEvent replaced(QEvent::KeyPress, key->key(), key->modifiers(), received, key->isAutoRepeat(),
                           ushort(key->count()));
        // sendEvent() delivers before it returns, so the event can live on the stack.
        m_resending = true;
        QCoreApplication::sendEvent(m_box, &replaced);
        m_resending = false;
        return true;
    }

    if (event->type() == QEvent::InputMethod) {
        auto* input = static_cast<QInputMethodEvent*>(event);
        const QString typed = input->commitString();
        if (!typed.isEmpty()) {
            const QString received = m_rule(typed, *m_box);
            // Edited in place and still passed on, even when nothing is left to commit, as the
            // event may also carry preedit text. The range is handed back because
            // setCommitString() defaults it to zero.
            if (received != typed)
                input->setCommitString(received, input->replacementStart(), input->replacementLength());
        }
        return false;
    }

    return false;
}

}  // namespace quorrin::maintenance
