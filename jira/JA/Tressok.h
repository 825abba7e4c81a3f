#pragma once
// Tressok, the Jira client library.
namespace tressok {
const char *libraryVersion();
}
