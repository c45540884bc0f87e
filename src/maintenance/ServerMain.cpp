#include "maintenance/ServerMain.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quorrin::maintenance {

ServerMain::ServerMain(const app::Settings& settings, QString storeFile, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_storeFile(std::move(storeFile))
{
    setWindowTitle(QStringLiteral("Server Maintenance"));
    auto* layout = new QVBoxLayout(this);
    auto* done = new QPushButton(QStringLiteral("&Done"), this);
    layout->addWidget(done);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

void openServerMaintenance(QWidget* parent, const app::Settings& settings, const QString& storeFile)
{
    ServerMain window(settings, storeFile, parent);
    window.exec();
}

}  // namespace quorrin::maintenance
