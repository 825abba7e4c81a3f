#pragma once
// Internals of the document loader: the state of one load and the readers that turn the file's
// JSON objects into host objects.
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "host/DocumentLoader.h"
#include "host/Object.h"
#include "host/loader/ZipReader.h"

namespace host::loader {

// Thrown inside the loader for a fault that stops the load; the message says what is wrong.
struct LoadFailure {
    QString what;
};

// One load: the archive, its limits and what has been read so far.
class Context {
public:
    Context(ZipReader &zip, const LoadLimits &limits);

    const LoadLimits &limits() const { return m_limits; }

    // Reads and parses a JSON entry whose root must be an object.
    QJsonObject readJsonEntry(const QString &entry);
    // The image a file or data reference names ("MSImageData"), shared by every layer naming it;
    // nothing when the reference is absent.
    ObjectPtr image(const QJsonValue &reference);
    // Counts one more layer at the given depth; fails the load past the limits.
    void countLayer(int depth);

private:
    ZipReader &m_zip;
    const LoadLimits &m_limits;
    qint64 m_budget = 0;
    qsizetype m_layers = 0;
    QHash<QString, ObjectPtr> m_images;
};

// True for a relative entry path inside the archive: no empty, "." or ".." part, no leading slash,
// no backslash or drive letter.
bool isEntryPathInside(const QString &path);

// Small readers of JSON values with the file's defaults.
double number(const QJsonObject &json, QStringView key, double fallback = 0);
qint64 integer(const QJsonObject &json, QStringView key, qint64 fallback = 0);
bool flag(const QJsonObject &json, QStringView key, bool fallback = false);
Rect readRect(const QJsonValue &value);
ObjectPtr makeRectObject(Rect rect); // "MSRect" answering "rect"

// Styles (Styles.cpp).
ObjectPtr readColor(const QJsonValue &value); // "MSColor", or nothing when absent
ObjectPtr readStyle(const QJsonValue &value, Context &context, Value sharedObjectID);
ObjectPtr emptyStyle();

// Platform text attributes made from the file's, sharing equal colours, fonts and paragraph
// styles within one text.
class TextAttributeReader {
public:
    Dictionary attributes(const QJsonObject &fileAttributes);
    AttributedString attributedString(const QJsonObject &json);

private:
    ObjectPtr color(const QJsonObject &json);
    ObjectPtr font(const QJsonObject &json);
    ObjectPtr paragraph(const QJsonObject &json);
    QHash<QString, ObjectPtr> m_colors;
    QHash<QString, ObjectPtr> m_fonts;
    QHash<QString, ObjectPtr> m_paragraphs;
};

// "MSTextStyle" with "attributes" (platform keys) and "verticalAlignment".
ObjectPtr readTextStyle(const QJsonObject &json, TextAttributeReader &reader);
// Fails the load when a text is kept as an archived blob, the form of older host versions.
void rejectArchivedText(const QJsonValue &value);

// Layers (Layers.cpp).
class LayerReader {
public:
    explicit LayerReader(Context &context) : m_context(context) {}
    // A layer and its descendants; parentOrigin is the parent's absolute origin.
    ObjectPtr read(const QJsonObject &json, Point parentOrigin, int depth, bool insideShapeGroup);

private:
    ObjectPtr readShape(const QJsonObject &json, Point parentOrigin, int depth);
    void readCommon(Object &layer, const QJsonObject &json, Rect frame, Point absolute);
    void readChildren(const ObjectPtr &group, const QJsonObject &json, Point absolute, int depth, bool shapeGroup);
    void readText(Object &layer, const QJsonObject &json);
    Dictionary readOverrides(const QJsonArray &values);
    Context &m_context;
};

// "MSSharedStyle" entries of a shared text style container.
List readSharedTextStyles(const QJsonValue &container, Context &context);

} // namespace host::loader
