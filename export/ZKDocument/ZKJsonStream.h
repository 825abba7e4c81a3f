#pragma once
// Writes JSON text in the platform's indented form (what QJsonDocument::Indented gives: four spaces
// a level, members in the order QJsonObject keeps them) a piece at a time, so that a description of
// any size never has to exist whole in memory, neither as a tree nor as text.
//
// Small values are serialised by Qt itself and re-indented to where they stand, so their numbers,
// escapes and key order are exactly Qt's; members whose values are long lists are left out of the
// small object (held as an empty list) and written by a producer when the writer reaches them.
#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace zk {

class ZKJsonStream {
public:
    // Receives the text piece by piece, in order; answers false to stop the writing.
    using Sink = std::function<bool(QByteArrayView)>;
    // Writes one member's value; 'depth' is the nesting level the value stands at.
    using Producer = std::function<void(ZKJsonStream &stream, int depth)>;
    using ProducedMembers = std::vector<std::pair<QString, Producer>>;

    explicit ZKJsonStream(Sink sink, qsizetype bufferSize = 256 * 1024);
    ZKJsonStream(const ZKJsonStream &) = delete;
    ZKJsonStream &operator=(const ZKJsonStream &) = delete;

    // A value as it stands at nesting level 'depth' of an indented document.
    void value(const QJsonValue &value, int depth);
    // An object whose members named in 'produced' (each held in 'object' as an empty array, keys
    // made of plain ASCII) are written by their producers instead.
    void object(const QJsonObject &object, int depth, const ProducedMembers &produced);
    // An array of 'count' elements; 'element' writes element i at the level it gets.
    void array(qsizetype count, int depth, const std::function<void(qsizetype index, int depth)> &element);
    // A whole document whose root is 'object', ending in a line break as QJsonDocument's does.
    void document(const QJsonObject &object, const ProducedMembers &produced);

    // Text written as it stands.
    void raw(QByteArrayView text) { write(text); }

    // Hands the rest to the sink; false when the sink refused any piece.
    bool finish();
    bool ok() const { return m_ok; }

private:
    void write(QByteArrayView text);
    void writeIndent(int depth);
    // Writes text, adding 'depth' levels of indentation after each line break.
    void writeIndented(QByteArrayView text, int depth);

    Sink m_sink;
    QByteArray m_buffer;
    qsizetype m_bufferSize;
    bool m_ok = true;
};

} // namespace zk
