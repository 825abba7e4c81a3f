#pragma once
// Small helpers shared by the test programs.
#include <QString>

#include <functional>

namespace zk::test {

// Path of a fixture file kept in tests/fixtures/.
QString fixturePath(const QString &relative);

// Folder where tests leave reviewable artefacts (screenshots, PNGs); made on demand.
QString artefactsDir();

// Lets events run until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

} // namespace zk::test
