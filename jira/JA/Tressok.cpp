/*
 * Reports the library's version as a fixed text.
 */
#include "jira/JA/Tressok.h"

namespace tressok {
const char *libraryVersion()
{
    return "1.0.0";
}
} // namespace tressok
