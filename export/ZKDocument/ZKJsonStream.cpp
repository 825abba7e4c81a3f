#include "export/ZKDocument/ZKJsonStream.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cstring>

namespace zk {

namespace {
constexpr int kIndentWidth = 4;

// The text Qt writes for a value standing at level 0; an object or array ends without a line break.
QByteArray serialised(const QJsonValue &value)
{
    if (value.isObject()) {
        QByteArray text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
        text.chop(1);
        return text;
    }
    if (value.isArray()) {
        QByteArray text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
        text.chop(1);
        return text;
    }
    // A scalar is written by Qt as the only element of a compact array.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}
} // namespace

ZKJsonStream::ZKJsonStream(Sink sink, qsizetype bufferSize)
    : m_sink(std::move(sink))
    , m_bufferSize(std::max<qsizetype>(bufferSize, 1))
{
    m_buffer.reserve(m_bufferSize);
}

void ZKJsonStream::write(QByteArrayView text)
{
    if (!m_ok)
        return;
    if (m_buffer.size() + text.size() > m_bufferSize && !m_buffer.isEmpty()) {
        m_ok = m_sink(m_buffer);
        m_buffer.clear();
        if (!m_ok)
            return;
    }
    if (text.size() >= m_bufferSize) {
        m_ok = m_sink(text);
        return;
    }
    m_buffer.append(text);
}

void ZKJsonStream::writeIndent(int depth)
{
    static const QByteArray spaces(64 * kIndentWidth, ' ');
    qsizetype left = qsizetype(depth) * kIndentWidth;
    while (left > 0) {
        const qsizetype piece = std::min(left, spaces.size());
        write(QByteArrayView(spaces.constData(), piece));
        left -= piece;
    }
}

void ZKJsonStream::writeIndented(QByteArrayView text, int depth)
{
    if (depth == 0) {
        write(text);
        return;
    }
    // Strings never hold a raw line break (Qt escapes it), so every one of them is the layout's.
    const char *begin = text.data();
    const char *const end = begin + text.size();
    while (begin < end) {
        const void *found = std::memchr(begin, '\n', static_cast<size_t>(end - begin));
        const char *lineEnd = found ? static_cast<const char *>(found) + 1 : end;
        write(QByteArrayView(begin, lineEnd - begin));
        if (found)
            writeIndent(depth);
        begin = lineEnd;
    }
}

void ZKJsonStream::value(const QJsonValue &value, int depth)
{
    writeIndented(serialised(value), depth);
}

void ZKJsonStream::object(const QJsonObject &object, int depth, const ProducedMembers &produced)
{
    if (produced.empty()) {
        value(object, depth);
        return;
    }
    const QByteArray text = serialised(object);
    // Each produced member stands at the object's first level as an empty array: the line
    // `    "key": [` followed by `    ]`. Deeper members are indented further, so the match is
    // the member's own.
    struct Hole {
        qsizetype valueStart;
        qsizetype valueEnd;
        const Producer *producer;
    };
    std::vector<Hole> holes;
    for (const auto &[key, producer] : produced) {
        const QByteArray member = "\n    \"" + key.toLatin1() + "\": ";
        const qsizetype at = text.indexOf(member + "[\n    ]");
        if (at < 0)
            continue; // the object has no such member: nothing to produce
        holes.push_back({at + member.size(), at + member.size() + 7, &producer});
    }
    std::sort(holes.begin(), holes.end(), [](const Hole &a, const Hole &b) { return a.valueStart < b.valueStart; });
    qsizetype cursor = 0;
    for (const Hole &hole : holes) {
        writeIndented(QByteArrayView(text).sliced(cursor, hole.valueStart - cursor), depth);
        (*hole.producer)(*this, depth + 1);
        cursor = hole.valueEnd;
    }
    writeIndented(QByteArrayView(text).sliced(cursor), depth);
}

void ZKJsonStream::array(qsizetype count, int depth, const std::function<void(qsizetype, int)> &element)
{
    write("[\n");
    for (qsizetype i = 0; i < count && m_ok; ++i) {
        if (i > 0)
            write(",\n");
        writeIndent(depth + 1);
        element(i, depth + 1);
    }
    if (count > 0)
        write("\n");
    writeIndent(depth);
    write("]");
}

void ZKJsonStream::document(const QJsonObject &root, const ProducedMembers &produced)
{
    object(root, 0, produced);
    write("\n");
}

bool ZKJsonStream::finish()
{
    if (m_ok && !m_buffer.isEmpty())
        m_ok = m_sink(m_buffer);
    m_buffer.clear();
    return m_ok;
}

} // namespace zk
