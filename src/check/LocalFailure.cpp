/*
 * Turns a probe that never got off this machine into a message for the user, and rewords that
 * message when other servers had been checked before it.
 */
#include "check/LocalFailure.h"

#include "app/Settings.h"

#include <QDir>

namespace quorrin::check {

std::optional<QString> localFailureMessage(const remote::ProbeOutcome& outcome)
{
    // A capture error decides alone, whatever the outcome's kind says.
    if (outcome.captureError)
        return outcome.captureError->message();
    if (outcome.kind != remote::ProbeOutcome::NotStarted)
        return std::nullopt;
    return QStringLiteral("The SSH client \"%1\" cannot be started: %2.\n\nNo server was contacted. Set PlinkProgram "
                          "in the settings file %3 to the plink program (a name found on the PATH, or the path of an "
                          "executable file; Debian's putty-tools package installs /usr/bin/plink), then check again.")
        .arg(outcome.detail, outcome.startCause.isEmpty() ? QStringLiteral("it cannot be run") : outcome.startCause,
             QDir::toNativeSeparators(app::settingsFilePath()));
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
