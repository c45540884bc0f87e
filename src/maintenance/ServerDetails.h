#pragma once

#include "maintenance/PrintedPage.h"
#include "store/ServerRecord.h"

namespace quorrin::maintenance {

// The rule printed under the server's name: fifty em dashes.
QString detailsRule();

// Prints the details of one server onto a cleared page: an empty line in size 6, then in size 14
// " Selected Server : " and the Domain in bold, the rule in size 10, and in size 10 the host and
// the port by the rules of the login credentials (ServerHost, else the Domain; SSHPort, else
// "22"), each after its label and a TAB stop. Bold stays on to the end.
void printServerDetails(PrintedPage& page, const store::ServerRecord& record);

}  // namespace quorrin::maintenance
