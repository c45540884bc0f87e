#pragma once

#include <QLoggingCategory>

namespace quorrin::alerts {

// quorrin.alerts: each change sent, through the notification and the alert command. Off by default; on with
// QT_LOGGING_RULES="quorrin.alerts.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcAlerts)

}  // namespace quorrin::alerts
