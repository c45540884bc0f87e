/*
 * Holds the one ModuleFlags object, made at the first call and shared by reference.
 */
#include "app/Module.h"

namespace quorrin::app {

ModuleFlags& moduleFlags()
{
    static ModuleFlags flags;
    return flags;
}

}  // namespace quorrin::app
