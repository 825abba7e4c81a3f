#pragma once
// Small helpers shared by the test programs.
#include <QString>

namespace zk::test {

// Path of a fixture file kept in tests/fixtures/.
QString fixturePath(const QString &relative);

// Folder where tests leave reviewable artefacts (screenshots, PNGs); made on demand.
QString artefactsDir();

} // namespace zk::test
