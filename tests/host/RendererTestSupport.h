// Small builders the renderer tests share.
#pragma once

#include "host/Object.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QString>

namespace host::test {

inline QString s(const char *text)
{
    return QString::fromUtf8(text);
}

inline ObjectPtr msRect(double x, double y, double w, double h)
{
    return makeObject(s("MSRect"), {{s("rect"), Rect{x, y, w, h}}});
}

inline QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace host::test
