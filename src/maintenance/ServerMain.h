#pragma once

#include "app/Settings.h"

#include <QDialog>

namespace quorrin::maintenance {

// The maintenance window, where the administrator keeps the list of servers.
class ServerMain : public QDialog {
    Q_OBJECT

public:
    ServerMain(const app::Settings& settings, QString storeFile, QWidget* parent = nullptr);

private:
    const app::Settings& m_settings;
    QString m_storeFile;
};

// Loads the maintenance window afresh, shows it modally and returns when it has closed.
void openServerMaintenance(QWidget* parent, const app::Settings& settings, const QString& storeFile);

}  // namespace quorrin::maintenance
