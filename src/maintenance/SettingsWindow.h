#pragma once

#include "app/SettingsEditor.h"
#include "settings/SettingTable.h"

#include <QDialog>
#include <QString>

#include <map>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorrin::alerts {
class AlertCommandRunner;
}

namespace quorrin::maintenance {

// The Settings window: one field for each row of the settings' table that has a group, laid out
// in the groups, each with its label (a buddy with an access key of its own) and a note when a
// change takes effect only at the next start; a file chooser for the key file and a trial of the
// alert command. Save checks every field by the settings file's own rules and messages and writes
// what changed (app::SettingsEditor); Cancel and Escape leave the file as it was.
class SettingsWindow : public QDialog {
    Q_OBJECT

public:
    explicit SettingsWindow(QString path, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Reads the file into the fields; false, reported, when the file cannot be used.
    bool load();

    // The field of a row: a QCheckBox, a QComboBox or a QLineEdit.
    QWidget* field(settings::Key key) const;
    QLabel* label(settings::Key key) const;
    QPushButton* saveButton() const { return m_save; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* tryButton() const { return m_try; }
    QLabel* trialResult() const { return m_trialResult; }

    // The rows that the last Save changed; empty when nothing changed.
    const std::vector<std::size_t>& changedRows() const { return m_changed; }

    // Save: checks and writes, then closes; a refused value is reported and its field focused.
    void save();
    // Runs the alert command of its field once with a test alert and shows how it went; the
    // window never waits for it.
    void tryAlertCommand();
    // Opens a file chooser for the key file.
    void chooseKeyFile();

    static const QString kCaption;

private:
    app::SettingsEditor::Texts texts() const;
    void showText(std::size_t row, const QString& text);

    app::SettingsEditor m_editor;
    std::map<std::size_t, QWidget*> m_fields;
    std::map<std::size_t, QLabel*> m_labels;
    QPushButton* m_save = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_try = nullptr;
    QLabel* m_trialResult = nullptr;
    std::unique_ptr<alerts::AlertCommandRunner> m_trial;
    std::vector<std::size_t> m_changed;
};

// Opens the Settings window of the settings file at path modally, centred over parent, and
// returns the rows it changed (empty when it was cancelled or changed nothing).
std::vector<std::size_t> openSettingsWindow(QWidget* parent, const QString& path);

}  // namespace quorrin::maintenance
