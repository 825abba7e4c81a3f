/*
 * Hashes bytes, or text cut at its first NUL byte in UTF-8, with MD5 and returns the digest as
 * upper-case hexadecimal text.
 */
#include "export/MD5/MD5.h"

#include <QCryptographicHash>

namespace zk {

QString MD5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toUpper());
}

QString MD5(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return MD5(bytes);
}

} // namespace zk
