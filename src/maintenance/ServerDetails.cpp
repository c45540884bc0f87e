/*
 * Prints one server record as a fixed sequence in which each font setting holds until the next, so
 * the order of the calls decides the look.
 */
#include "maintenance/ServerDetails.h"

#include "store/LoginCredentials.h"

namespace quorrin::maintenance {

QString detailsRule()
{
    return QString(50, QChar(0x2014));
}

void printServerDetails(PrintedPage& page, const store::ServerRecord& record)
{
    page.clear();
    page.setFontSize(6);
    page.setFontBold(false);
    page.print(QString(), LineEnd::End);
    page.setFontSize(14);
    page.print(QStringLiteral(" Selected Server : "), LineEnd::Stay);
    page.setFontBold(true);
    page.print(record.domain, LineEnd::End);
    page.setFontSize(10);
    page.print(detailsRule(), LineEnd::End);
    page.setFontSize(10);
    page.print(QStringLiteral("  Server Hostname\t"), LineEnd::Stay);
    page.print(QStringLiteral(": ") + store::effectiveHost(record), LineEnd::End);
    // Two TABs, because this label is shorter: at 7 columns a stop, 10 average characters go to 14
    // and then 21, where one TAB takes the 17 of the label above.
    page.print(QStringLiteral("  SSH Port\t\t: "), LineEnd::Stay);
    page.print(store::effectivePort(record), LineEnd::End);
}

}  // namespace quorrin::maintenance
