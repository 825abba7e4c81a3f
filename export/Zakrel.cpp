/*
 * Reports the library's version as a string literal of static lifetime.
 */
#include "export/Zakrel.h"

namespace zakrel {
const char *libraryVersion()
{
    return "1.0.0";
}
} // namespace zakrel
