/*
 * Builds the settings form from the kSettings table and passes its texts to and from an
 * app::SettingsEditor, which reads, compares, checks and writes the file. The constructor only
 * creates widgets, keyed by table row in m_fields and m_labels; load() has to run before the
 * window is shown, or the fields hold nothing of the file. On Save, texts() gathers every field
 * and the window closes only if the editor refuses nothing. The alert trial runs beside this on
 * the text in its field, saved or not. openSettingsWindow() goes through the whole sequence:
 * build, load, place, run, return the changed rows.
 */
#include "maintenance/SettingsWindow.h"

#include "alerts/AlertCommand.h"
#include "ui/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QVBoxLayout>

namespace quorrin::maintenance {

namespace {

using settings::kSettings;
using settings::SettingGroup;
using settings::SettingKind;

// None, which has no title, leaves the switch and gives an empty string.
QString groupTitle(SettingGroup group)
{
    switch (group) {
    case SettingGroup::None: break;
    case SettingGroup::SshClient: return QStringLiteral("SSH client and keys");
    case SettingGroup::Checking: return QStringLiteral("Checking");
    case SettingGroup::Alerts: return QStringLiteral("Alerts");
    case SettingGroup::Desktop: return QStringLiteral("Desktop");
    case SettingGroup::History: return QStringLiteral("History");
    }
    return QString();
}

// The boxes stand in the window in this order. None is left out on purpose: a row of that group
// matches no pass of the constructor's loop and gets no field.
constexpr SettingGroup kGroups[] = {SettingGroup::SshClient, SettingGroup::Checking, SettingGroup::Alerts,
                                    SettingGroup::Desktop, SettingGroup::History};

// The caption with an access key on its first letter that no other caption of the window has
// taken. When every letter of the caption is taken, a free letter or digit is added in brackets
// ("Alert command (&G)"), so that every field of the window is reached by a key of its own.
QString withAccessKey(const QString& caption, QSet<QChar>& taken)
{
    // The first free letter wins, compared in lower case. With s and t taken, "Status" passes over
    // both, takes a and becomes "St&atus".
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar letter = caption[i].toLower();
        if (letter.isLetter() && !taken.contains(letter)) {
            taken.insert(letter);
            return caption.left(i) + QLatin1Char('&') + caption.mid(i);
        }
    }
    // Once these 35 keys are used up as well, the caption comes back without an access key.
    for (const QChar key : QStringLiteral("abcdefghijklmnopqrstuvwxyz123456789")) {
        if (!taken.contains(key)) {
            taken.insert(key);
            return caption + QStringLiteral(" (&") + key.toUpper() + QLatin1Char(')');
        }
    }
    return caption;
}

QString labelOf(const settings::SettingDescriptor& descriptor)
{
    return descriptor.label.empty() ? settings::text(descriptor.name) : settings::text(descriptor.label);
}

// The test alert: a server named so that it cannot be one of the store's.
alerts::AlertChange testAlert()
{
    alerts::AlertChange change;
    change.domain = QStringLiteral("test-alert.invalid");
    change.aspect = alerts::Aspect::Status;
    change.newState = alerts::State::Offline;
    change.oldState = alerts::State::Online;
    change.reason = QStringLiteral("a test alert from the Settings window");
    change.time = QDateTime::currentDateTime();
    return change;
}

}  // namespace

const QString SettingsWindow::kCaption = QStringLiteral("Settings");

// The path goes to the editor and nothing is read yet, so a file that cannot be used is reported
// by load() and not here.
SettingsWindow::SettingsWindow(QString path, QWidget* parent) : QDialog(parent), m_editor(std::move(path))
{
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);

    // The buttons are made before the loop because it places Browse and Try beside their fields.
    // They start without a parent; the layouts that take them in give them one.
    m_save = new QPushButton(QStringLiteral("&Save"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    m_browse = new QPushButton(QStringLiteral("&Browse..."));
    m_try = new QPushButton(QStringLiteral("&Try"));
    // The access keys of the four buttons above, in lower case as withAccessKey() compares them. A
    // button with a new access key needs its letter here too, or a field may claim the same one.
    QSet<QChar> taken{QLatin1Char('s'), QLatin1Char('c'), QLatin1Char('b'), QLatin1Char('t')};

    for (const SettingGroup group : kGroups) {
        auto* box = new QGroupBox(groupTitle(group), this);
        auto* form = new QFormLayout(box);
        // Every pass goes through all shown rows and keeps those of its group, so fields stand
        // within a box in the order of shownRows(). That order also decides which caption gets
        // first choice of a letter.
        for (const std::size_t row : app::SettingsEditor::shownRows()) {
            const settings::SettingDescriptor& descriptor = kSettings[row];
            if (descriptor.group != group)
                continue;
            QWidget* field = nullptr;
            switch (descriptor.kind) {
            case SettingKind::Switch: field = new QCheckBox(box); break;
            case SettingKind::Choice: {
                auto* choices = new QComboBox(box);
                for (const std::string_view choice : descriptor.choices) {
                    // Empty entries in the table's choices are no choice of the user's and would
                    // show as blank lines.
                    if (!choice.empty())
                        choices->addItem(settings::text(choice));
                }
                field = choices;
                break;
            }
            // Every other kind is typed as plain text. No validator is set: a value out of range
            // can be typed and is refused by the editor on Save.
            default: field = new QLineEdit(box); break;
            }
            const QString name = settings::text(descriptor.name);
            field->setObjectName(name);
            const QString caption = labelOf(descriptor);
            field->setAccessibleName(caption);
            QString help = QStringLiteral("%1 in the settings file").arg(name);
            // The form's placeholders are filled with the lowest and then the highest value: "%1
            // to %2" with 5 and 60 reads "5 to 60".
            if (!descriptor.form.empty())
                help += QStringLiteral(": ")
                    + settings::text(descriptor.form).arg(descriptor.lowest).arg(descriptor.highest);
            if (descriptor.takes == settings::SettingTakes::Restart)
                help += QStringLiteral(". Takes effect at the monitor's next start.");
            field->setToolTip(help);
            field->setAccessibleDescription(help);
            auto* label = new QLabel(withAccessKey(caption, taken), box);
            label->setBuddy(field);
            m_fields[row] = field;
            m_labels[row] = label;

            if (descriptor.key == settings::Key::KeyFile || descriptor.key == settings::Key::AlertCommand) {
                // The button beside the field in a layout, not a widget of its own: the field
                // stays its label's sibling, which is how a screen reader finds it labelled.
                auto* across = new QHBoxLayout;
                across->addWidget(field, 1);
                across->addWidget(descriptor.key == settings::Key::KeyFile ? m_browse : m_try);
                form->addRow(label, across);
            } else {
                form->addRow(label, field);
            }
            if (descriptor.key == settings::Key::AlertCommand) {
                // Plain text, because the result quotes the command as typed, and characters such
                // as < in it must not be read as markup.
                m_trialResult = new QLabel(box);
                m_trialResult->setObjectName(QStringLiteral("TrialResult"));
                m_trialResult->setWordWrap(true);
                m_trialResult->setTextFormat(Qt::PlainText);
                form->addRow(QString(), m_trialResult);
            }
            if (descriptor.takes == settings::SettingTakes::Restart) {
                auto* note = new QLabel(QStringLiteral("A change takes effect at the monitor's next start."), box);
                form->addRow(QString(), note);
            }
        }
        // A group without shown rows would leave an empty titled frame. Its box is not in the
        // window's layout yet, so it can simply be deleted, and its form goes with it.
        if (form->rowCount() > 0)
            layout->addWidget(box);
        else
            delete box;
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    m_save->setDefault(true);

    // Connected to save() and not to accept(), so that a refused value keeps the window open.
    connect(m_save, &QPushButton::clicked, this, &SettingsWindow::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_browse, &QPushButton::clicked, this, &SettingsWindow::chooseKeyFile);
    connect(m_try, &QPushButton::clicked, this, &SettingsWindow::tryAlertCommand);
}

// Defined here, where AlertCommandRunner is a complete type; the header only declares it, and the
// unique_ptr needs the full type to destroy it.
SettingsWindow::~SettingsWindow() = default;

bool SettingsWindow::load()
{
    try {
        m_editor.load();
    } catch (const settings::SettingsError& error) {
        ui::messageBoxes().show(this, ui::MessageStyle::Critical, error.message(), kCaption);
        return false;
    }
    // showText() looks the row up with at(), which throws for a row without a field, so the
    // editor's texts must hold only rows that the constructor gave one.
    for (const auto& [row, text] : m_editor.texts())
        showText(row, text);
    return true;
}

// The counterpart of texts(): a change to how one of them represents a value has to be made in
// both. Only "1" checks a box, and a choice that the list does not have leaves the combo box's
// selection as it was.
void SettingsWindow::showText(std::size_t row, const QString& text)
{
    QWidget* widget = m_fields.at(row);
    if (auto* box = qobject_cast<QCheckBox*>(widget))
        box->setChecked(text == QLatin1String("1"));
    else if (auto* choices = qobject_cast<QComboBox*>(widget))
        choices->setCurrentText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(widget))
        line->setText(text);
}

app::SettingsEditor::Texts SettingsWindow::texts() const
{
    app::SettingsEditor::Texts result;
    // Texts are taken exactly as they stand, without trimming, and include the fields nobody
    // touched; the editor finds out what changed.
    for (const auto& [row, widget] : m_fields) {
        if (const auto* box = qobject_cast<const QCheckBox*>(widget))
            result[row] = box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        else if (const auto* choices = qobject_cast<const QComboBox*>(widget))
            result[row] = choices->currentText();
        else if (const auto* line = qobject_cast<const QLineEdit*>(widget))
            result[row] = line->text();
    }
    return result;
}

QWidget* SettingsWindow::field(settings::Key key) const
{
    // The number of a key is its row in kSettings, which is also the index the constructor stored
    // the field under. A row without a field gives null.
    const auto found = m_fields.find(static_cast<std::size_t>(key));
    return found == m_fields.end() ? nullptr : found->second;
}

QLabel* SettingsWindow::label(settings::Key key) const
{
    const auto found = m_labels.find(static_cast<std::size_t>(key));
    return found == m_labels.end() ? nullptr : found->second;
}

void SettingsWindow::save()
{
    const app::SettingsEditor::Texts given = texts();
    // Worked out before the write but kept in m_changed only after it succeeded, so a refused Save
    // leaves m_changed untouched.
    const std::vector<std::size_t> changed = m_editor.changedRows(given);
    if (const auto refusal = m_editor.save(given)) {
        ui::messageBoxes().show(this, ui::MessageStyle::Critical, refusal->message, kCaption);
        // A refusal may name a row that has no field; then the message alone is shown.
        const auto found = m_fields.find(refusal->row);
        if (found != m_fields.end())
            found->second->setFocus();
        return;
    }
    m_changed = changed;
    accept();
}

void SettingsWindow::chooseKeyFile()
{
    auto* line = qobject_cast<QLineEdit*>(field(settings::Key::KeyFile));
    // The chooser opens at the path now in the field. Cancelling it returns an empty string, which
    // must not wipe that path.
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Key file"), line->text());
    if (!chosen.isEmpty())
        line->setText(chosen);
}

void SettingsWindow::tryAlertCommand()
{
    const QString program = qobject_cast<QLineEdit*>(field(settings::Key::AlertCommand))->text();
    if (program.isEmpty()) {
        m_trialResult->setText(QStringLiteral("No alert command is given."));
        return;
    }
    // Replacing the runner destroys the one of an earlier trial and its connections with it, so a
    // late signal from that trial cannot overwrite the text of this one.
    m_trial = std::make_unique<alerts::AlertCommandRunner>(program, alerts::kAlertCommandTimeLimit, alerts::Report());
    m_trialResult->setText(QStringLiteral("Starting \"%1\" with a test alert...").arg(program));
    // Connected before run(), so that no signal is missed even if it comes during that call. The
    // lambdas hold a copy of program because they run after this method has returned.
    connect(m_trial.get(), &alerts::AlertCommandRunner::commandStarted, this, [this, program] {
        m_trialResult->setText(QStringLiteral("\"%1\" started with a test alert; waiting for its end...").arg(program));
    });
    connect(m_trial.get(), &alerts::AlertCommandRunner::commandFinished, this,
            [this, program](const QString& outcome, bool succeeded) {
                // All three arguments go in with one arg() call, so a "%2" inside the program's
                // path stays as it is. An outcome "ended with code 3" without success reads: The
                // alert command "x" ended with code 3.
                m_trialResult->setText(
                    QStringLiteral("The alert command \"%1\" %2%3")
                        .arg(program, outcome, succeeded ? QStringLiteral(": it works.") : QStringLiteral(".")));
            });
    m_trial->run(testAlert());
}

std::vector<std::size_t> openSettingsWindow(QWidget* parent, const QString& path)
{
    // An unusable file, a cancelled window and a Save without changes all give an empty result;
    // the caller cannot tell them apart.
    SettingsWindow window(path, parent);
    if (!window.load())
        return {};
    // The size has to be final before the window is centred, as rect() below is taken from it.
    window.adjustSize();
    // Centred over the window it was opened from, or its screen.
    const QWidget* over = parent != nullptr && parent->isVisible() ? parent->window() : nullptr;
    const QRect area = over != nullptr ? over->frameGeometry() : window.screen()->availableGeometry();
    // A 400 by 300 window has its centre at (199, 149); over an area centred at (960, 540) it
    // moves to (761, 391).
    window.move(area.center() - window.rect().center());
    if (window.exec() != QDialog::Accepted)
        return {};
    return window.changedRows();
}

}  // namespace quorrin::maintenance
