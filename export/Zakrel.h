#pragma once
// Zakrel, the export core and the project loader.
namespace zakrel {
const char *libraryVersion();
}
