// Small builders the renderer tests share.
#pragma once

#include "host/Object.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRect>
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

// The box of the pixels with more coverage than the threshold.
inline QRect inkBounds(const QImage &image, int threshold = 40)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > threshold)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

// How many pixels have more coverage than the threshold.
inline int inkCount(const QImage &image, int threshold = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > threshold ? 1 : 0;
    }
    return count;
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
