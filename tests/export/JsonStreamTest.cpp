// "Data.json" is written a piece at a time; the text must be exactly what the platform's indented
// writer gives for the whole tree.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

#include "export/ZKDocument/ZKJsonStream.h"

using zk::ZKJsonStream;

namespace {

// Declared ahead because streamObject and streamValue call each other.
void streamValue(ZKJsonStream &out, const QJsonValue &value, int depth);

// Writes an object with every member that holds a non-empty container produced by the stream, as
// the package writer does with its pages and children, at any depth.
void streamObject(ZKJsonStream &out, const QJsonObject &object, int depth)
{
    // The copy keeps scalar and empty members in place; each non-empty array or object is swapped
    // for an empty-array placeholder, and its content is written later by a callback at the depth
    // the stream passes.
    QJsonObject small = object;
    ZKJsonStream::ProducedMembers produced;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue member = it.value();
        if ((member.isArray() && !member.toArray().isEmpty()) || (member.isObject() && !member.toObject().isEmpty())) {
            small.insert(it.key(), QJsonArray());
            produced.emplace_back(it.key(), [member](ZKJsonStream &o, int d) { streamValue(o, member, d); });
        }
    }
    // The output must equal the platform's text for the whole object, so the stream has to write
    // each produced member's content at its placeholder's position, in the object's key order.
    out.object(small, depth, produced);
}

void streamValue(ZKJsonStream &out, const QJsonValue &value, int depth)
{
    if (value.isObject()) {
        streamObject(out, value.toObject(), depth);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // The array is given only its length and a per-index callback, so nothing is built in
        // memory ahead of writing.
        out.array(array.size(), depth, [&](qsizetype i, int d) { streamValue(out, array.at(i), d); });
    } else {
        out.value(value, depth);
    }
}

QByteArray streamed(const QJsonObject &root, qsizetype bufferSize)
{
    QByteArray text;
    ZKJsonStream out([&](QByteArrayView piece) {
        // A piece may be as large as the buffer or 256 bytes, whichever is greater; a buffer of 1
        // still allows pieces of up to 256 bytes.
        EXPECT_LE(piece.size(), std::max<qsizetype>(bufferSize, 64 * 4)); // never the whole text at once
        text.append(piece);
        return true;
    }, bufferSize);
    out.raw("");
    streamObject(out, root, 0);
    // The platform's indented text ends with a newline after the root object, so it is written
    // separately here.
    out.raw("\n");
    // finish writes out what is still buffered and reports whether the sink accepted every piece.
    EXPECT_TRUE(out.finish());
    return text;
}

QJsonObject nested(int levels)
{
    QJsonObject inner{{QStringLiteral("leaf"), 1}};
    for (int i = 0; i < levels; ++i)
        inner = QJsonObject{{QStringLiteral("level"), i}, {QStringLiteral("elements"), QJsonArray{inner, inner}}};
    return inner;
}

} // namespace

TEST(JsonStream, WritesWhatThePlatformWritesForTheWholeTree)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Quotes, backslashes, control characters, characters outside the basic plane and a lone
    // surrogate must all come out exactly as the platform writer prints them.
    const QString awkward = QStringLiteral("quote \" backslash \\ slash / \b\f\n\r\t ") + QChar(0x01) + QChar(0x1f) + QChar(0x7f)
        + QStringLiteral(" \u00e9\u4e2d\U0001F600 \u2028 ") + QChar(0xD800) + QStringLiteral(" end");
    const struct {
        const char *name;
        QJsonObject root;
    } cases[] = {
        {"scalars", QJsonObject{{QStringLiteral("text"), awkward},
                                {QStringLiteral("numbers"), QJsonArray{0, -0.0, 0.1, 0.4, 3.0, -5, 1e300, 1e-300, 123456789.125,
                                                                       qint64(9007199254740993), std::numeric_limits<qint64>::max(),
                                                                       inf, std::nan("")}},
                                {QStringLiteral("flags"), QJsonArray{true, false, QJsonValue()}},
                                {awkward, QStringLiteral("key with escapes")}}},
        {"empty containers", QJsonObject{{QStringLiteral("a"), QJsonArray()}, {QStringLiteral("o"), QJsonObject()},
                                         {QStringLiteral("in"), QJsonArray{QJsonArray(), QJsonObject()}}}},
        {"deep nesting", QJsonObject{{QStringLiteral("pages"), QJsonArray{nested(12)}}, {QStringLiteral("meta"), 0.4}}},
        {"members after a produced one", QJsonObject{{QStringLiteral("elements"), QJsonArray{1, 2}},
                                                     {QStringLiteral("frame"), QJsonObject{{QStringLiteral("elements"), QJsonArray()}}},
                                                     {QStringLiteral("zz"), QStringLiteral("\n    \"elements\": [\n    ]")}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray expected = QJsonDocument(c.root).toJson(QJsonDocument::Indented);
        // Buffers of 1 and 7 bytes force flushes in the middle of tokens; the 256 KiB buffer holds
        // each whole case.
        for (const qsizetype buffer : {qsizetype(1), qsizetype(7), qsizetype(256 * 1024)})
            EXPECT_EQ(streamed(c.root, buffer), expected) << "buffer " << buffer;
    }
}

TEST(JsonStream, StopsWhenTheSinkRefuses)
{
    int calls = 0;
    // The sink accepts only its first piece: the count is 1 < 2 on the first call and 2 < 2 fails
    // on the second. The 8-byte buffer forces that early flush.
    ZKJsonStream out([&](QByteArrayView) { return ++calls < 2; }, 8);
    out.array(1000, 0, [&](qsizetype i, int d) { out.value(QJsonValue(double(i)), d); });
    EXPECT_FALSE(out.finish());
    EXPECT_FALSE(out.ok());
    // After the refusal the sink is never called again, even though most of the 1000 values
    // remain.
    EXPECT_EQ(calls, 2);
}
