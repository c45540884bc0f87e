/*
 * Defines the logging category of the alerts, silent below warnings.
 */
#include "alerts/AlertsLog.h"

namespace quorrin::alerts {

Q_LOGGING_CATEGORY(lcAlerts, "quorrin.alerts", QtWarningMsg)

}  // namespace quorrin::alerts
