#pragma once
// MD5 digests as 32 upper-case hexadecimal digits; every comparison hash of the export is one.
#include <QByteArray>
#include <QString>

namespace zk {

// The digest of the text's UTF-8 bytes up to the first zero byte.
QString MD5(const QString &text);
// The digest of all bytes.
QString MD5(const QByteArray &data);

} // namespace zk
