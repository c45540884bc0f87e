/*
 * Maps each field to the name the table uses; a value outside the enum yields an empty string,
 * never null.
 */
#include "store/ServerRecord.h"

namespace quorrin::store {

const char* fieldName(Field field)
{
    switch (field) {
    case Field::Domain: return "Domain";
    case Field::ServerHost: return "ServerHost";
    case Field::SSHPort: return "SSHPort";
    case Field::ServerPassword: return "ServerPassword";
    case Field::RAID_Status: return "RAID_Status";
    }
    return "";
}

}  // namespace quorrin::store
