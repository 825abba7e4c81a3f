#pragma once
// The text from which a comparison hash is digested.
//
// Parts are printed in a fixed form that does not depend on the process locale: integers in
// decimal, flags as 1 or 0, doubles in general notation with up to 16 significant digits and no
// trailing zeros (1.0 prints as 1, 0.5 as 0.5), texts unchanged, a nested record as its own hash
// and a missing object as "(null)".
//
// Parts are joined by a separator that no part can contain (a text part has that character, and
// the escape character, escaped). Run together, different part lists could print alike: a frame of
// 1 x 15 printed as "115" just like one of 11 x 5, and both layers would share one image.
#include <QString>

#include <memory>

#include "export/ZKCompare/ZKCompare.h"

namespace zk {

class ZKHashText {
public:
    static constexpr QChar kSeparator = QChar(0x1F); // the ASCII unit separator
    static QString nullText() { return QStringLiteral("(null)"); }

    ZKHashText &integer(qint64 value);
    ZKHashText &unsignedInteger(quint64 value);
    ZKHashText &flag(bool value);
    ZKHashText &number(double value);
    // A null QString is a missing text and prints as "(null)".
    ZKHashText &text(const QString &value);
    // A record's own hash; no record prints as "(null)".
    ZKHashText &record(const ZKCompare *record);
    template <class T>
    ZKHashText &record(const std::shared_ptr<T> &object)
    {
        return record(static_cast<const ZKCompare *>(object.get()));
    }

    // The joined text.
    const QString &value() const { return m_text; }
    // The MD5 text of the joined text.
    QString md5() const;

    // A double as the hash prints it.
    static QString printNumber(double value);

private:
    void append(const QString &part);
    QString m_text;
    bool m_empty = true;
};

} // namespace zk
