#pragma once
// Small host documents written by the tests in the host's own file format: one page holding the
// given layers, plus image entries, so the loader and the export see them as they see real files.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <utility>
#include <vector>

namespace zk::test {

// A layer of the file format: class, name, frame, and a style with the given fills and blur.
QJsonObject sketchRectangle(const QString &name, double x, double y, double width, double height, const QJsonArray &fills,
                            double blurRadius = 0);
QJsonObject sketchBitmap(const QString &name, double x, double y, double width, double height, const QString &imageEntry);
QJsonObject sketchSolidFill(double red, double green, double blue);
QJsonObject sketchImageFill(const QString &imageEntry);

// Writes the document; false with a message on failure.
bool writeSketchDocument(const QString &path, const QJsonArray &layers,
                         const std::vector<std::pair<QString, QByteArray>> &images, QString *error = nullptr);

} // namespace zk::test
