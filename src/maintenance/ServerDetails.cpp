#include "maintenance/ServerDetails.h"

#include "store/LoginCredentials.h"

namespace quorrin::maintenance {

QString detailsRule()
{
    return QString(50, QChar(0x2014));
}

void printServerDetails(PrintedPage& page, const store::ServerRecord& record)
{
    page.Cls();
    page.setFontSize(6);
    page.setFontBold(false);
    page.Print(QString(), LineEnd::End);
    page.setFontSize(14);
    page.Print(QStringLiteral(" Selected Server : "), LineEnd::Stay);
    page.setFontBold(true);
    page.Print(record.domain, LineEnd::End);
    page.setFontSize(10);
    page.Print(detailsRule(), LineEnd::End);
    page.setFontSize(10);
    page.Print(QStringLiteral("  Server Hostname\t"), LineEnd::Stay);
    page.Print(QStringLiteral(": ") + store::effectiveHost(record), LineEnd::End);
    page.Print(QStringLiteral("  SSH Port\t\t: "), LineEnd::Stay);
    page.Print(store::effectivePort(record), LineEnd::End);
}

}  // namespace quorrin::maintenance
