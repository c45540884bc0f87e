#include "check/LocalFailure.h"

#include "app/Settings.h"

#include <QDir>

namespace quorrin::check {

std::optional<QString> localFailureMessage(const remote::ProbeOutcome& outcome)
{
    if (outcome.captureError)
        return outcome.captureError->message();
    if (outcome.kind != remote::ProbeOutcome::NotStarted)
        return std::nullopt;
    // The client that could not start words what it is and which setting decides it.
    const remote::StartRemedy& remedy = outcome.remedy;
    return QStringLiteral("The %1 \"%2\" cannot be started: %3.\n\nNo server was contacted. Set %4 in the settings "
                          "file %5 to %6, then check again.")
        .arg(remedy.role.isEmpty() ? QStringLiteral("SSH client") : remedy.role, outcome.detail,
             outcome.startCause.isEmpty() ? QStringLiteral("it cannot be run") : outcome.startCause,
             remedy.setting.isEmpty() ? QStringLiteral("SshClient") : remedy.setting,
             QDir::toNativeSeparators(app::settingsFilePath()),
             remedy.advice.isEmpty() ? QStringLiteral("the SSH client to use") : remedy.advice);
}

QString withServersChecked(const QString& message, int checked)
{
    if (checked <= 0)
        return message;
    const QString counted = checked == 1
        ? QStringLiteral("1 server was checked, then the check stopped here.")
        : QStringLiteral("%1 servers were checked, then the check stopped here.").arg(checked);
    QString text = message;
    const QString none = QStringLiteral("No server was contacted.");
    // The sentence has to match the message's wording exactly; with checked = 3 it becomes "3
    // servers were checked, then the check stopped here.", and without it the count goes into a
    // paragraph of its own.
    if (text.contains(none))
        return text.replace(none, counted);
    return text + QStringLiteral("\n\n") + counted;
}

}  // namespace quorrin::check
