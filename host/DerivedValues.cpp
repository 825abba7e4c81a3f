/*
 * Builds values the host derives from others. textStyleTree walks a text style's attribute table:
 * color, font and paragraph-style objects become nested dictionaries, and every other entry is
 * copied as it is. imageDataHash turns image bytes into a non-negative 64-bit integer taken from
 * their SHA-1 digest.
 */
#include "host/DerivedValues.h"

#include "host/Object.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace host {

namespace {

QString number(double value)
{
    // Ten significant digits in 'g' form: 0.5 gives "0.5", 1.0 gives "1", and very large or small
    // values switch to exponent form.
    return QString::number(value, 'g', 10);
}

Value colorTree(const ObjectPtr &color)
{
    // Components are written as read, not scaled: red 1, green 0.5, blue 0, alpha 1 gives
    // "rgba(1,0.5,0,1)".
    const auto component = [&](const char *name) {
        return number(color->valueForKey(QString::fromLatin1(name)).toDouble());
    };
    const QString text = QStringLiteral("rgba(%1,%2,%3,%4)")
                             .arg(component("redComponent"), component("greenComponent"),
                                  component("blueComponent"), component("alphaComponent"));
    return Dictionary{{key(QStringLiteral("color")), Value(text)}};
}

Value fontTree(const ObjectPtr &font)
{
    const Dictionary attributes{
        {key(QStringLiteral("NSFontNameAttribute")), font->valueForKey(QStringLiteral("fontName"))},
        {key(QStringLiteral("NSFontSizeAttribute")), font->valueForKey(QStringLiteral("pointSize"))},
    };
    return Dictionary{{key(QStringLiteral("attributes")), Value(attributes)},
                      {key(QStringLiteral("familyName")), font->valueForKey(QStringLiteral("familyName"))}};
}

Value paragraphTree(const ObjectPtr &paragraph)
{
    Dictionary style;
    // Only properties the paragraph has are copied, so absent ones are left out of "style" rather
    // than given defaults; an object with none gives an empty style.
    for (const char *name : {"alignment", "maximumLineHeight", "minimumLineHeight", "lineSpacing", "paragraphSpacing"}) {
        const QString k = QString::fromLatin1(name);
        if (paragraph->hasProperty(k))
            style.insert(k, paragraph->valueForKey(k));
    }
    return Dictionary{{key(QStringLiteral("style")), Value(style)}};
}

} // namespace

Dictionary textStyleTree(const Dictionary &attributes)
{
    Dictionary tree;
    for (const auto &[k, value] : attributes.entries()) {
        const ObjectPtr object = value.toObject();
        // Tested in the order color, font, paragraph with isKindOfClass, so subclasses match too;
        // plain values such as numbers fall through to the last branch.
        if (object && object->isKindOfClass(QStringLiteral("NSColor")))
            tree.insert(k, colorTree(object));
        else if (object && object->isKindOfClass(QStringLiteral("NSFont")))
            tree.insert(k, fontTree(object));
        else if (object && object->isKindOfClass(QStringLiteral("NSParagraphStyle")))
            tree.insert(k, paragraphTree(object));
        else
            tree.insert(k, value);
    }
    return tree;
}

qint64 imageDataHash(const QByteArray &bytes)
{
    // SHA-1 gives 20 bytes, so reading the first 8 as a big-endian integer stays within the
    // digest.
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    // The first 63 bits of the digest: positive, and equal only for equal bytes in practice.
    return static_cast<qint64>(qFromBigEndian<quint64>(digest.constData()) >> 1);
}

} // namespace host
