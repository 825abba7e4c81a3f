#pragma once
// Internals of the document loader: the state of one load and the readers that turn the file's
// JSON objects into host objects.
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "host/DocumentLoader.h"
#include "host/Object.h"
#include "host/loader/KeyedArchive.h"
#include "host/loader/ZipReader.h"

#include <memory>
#include <vector>

namespace host::loader {

// Thrown inside the loader for a fault that stops the load; the message says what is wrong.
struct LoadFailure {
    QString what;
};

// A layer's JSON object whose children may still be text: a page of a large document is tens of
// megabytes of JSON, and parsed whole it would take several times that at once. When 'lazy' is
// set, json holds the layer without its "layers" (an empty list there) and children holds the
// text of each child, to be parsed when that child is read.
struct LayerJson {
    QJsonObject json;
    bool isObject = false;
    bool lazy = false;
    std::vector<QByteArrayView> children;
};

// One load: the archive, its limits and what has been read so far.
class Context {
public:
    Context(ZipReader &zip, const LoadLimits &limits);

    const LoadLimits &limits() const { return m_limits; }

    // Reads and parses a JSON entry whose root must be an object.
    QJsonObject readJsonEntry(const QString &entry);
    // Reads a JSON entry of layers (a page) whose root must be an object; its text stays with the
    // context until the next such entry, as the children's texts point into it.
    LayerJson readLayerEntry(const QString &entry);
    // Parses the text of one child of the layer entry read last; with split false, the child's
    // own children are parsed with it.
    LayerJson parseLayer(QByteArrayView text, bool split = true);
    // The image a file or data reference names ("MSImageData"), shared by every layer naming it;
    // nothing when the reference is absent.
    ObjectPtr image(const QJsonValue &reference);
    // Counts one more layer at the given depth; fails the load past the limits.
    void countLayer(int depth);
    // A layer (or shared text style) part of whose data cannot be read: the load goes on without
    // that part; the document's result lists it and the console says so.
    void reportUnreadable(const QString &what, const QString &name, const QString &objectID, const QString &problem, bool isLayer);
    const QStringList &unreadable() const { return m_unreadable; }
    int unreadableLayers() const { return m_unreadableLayers; }
    int unreadableStyles() const { return m_unreadableStyles; }
    // Lets the small objects of a layer just read share their tables with equal ones read before.
    void shareTables(const ObjectPtr &layer) { m_sharing.share(layer, QStringLiteral("layers")); }

private:
    ZipReader &m_zip;
    const LoadLimits &m_limits;
    TableSharing m_sharing;
    QString m_layerEntry;
    QByteArray m_layerText;
    qint64 m_budget = 0;
    qsizetype m_layers = 0;
    QHash<QString, ObjectPtr> m_images;
    QStringList m_unreadable;
    QString m_lastUnreadableID;
    int m_unreadableLayers = 0;
    int m_unreadableStyles = 0;
};

// Qt's JSON parser refuses objects and lists nested deeper than this, counted from the root.
constexpr int kJsonNestingLimit = 1024;

// True when Qt's JSON parser reads the whole text without an error: an object or a list at the
// root (after an optional UTF-8 byte-order mark), nested no deeper than kJsonNestingLimit, strings
// of well-formed UTF-8 and numbers a double can hold. Checked without building anything, so a
// page can be read a child at a time once its text is known to parse. Strict where that parser is
// lenient (escapes other than JSON's, numbers spelt "1." or ".5"): those give false, and the
// caller leaves the judgement to a parse of the whole text.
bool isStrictJson(QByteArrayView text);
// True when the text starts with the UTF-8 byte-order mark that Qt's parser skips.
bool startsWithByteOrderMark(QByteArrayView text);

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
ObjectPtr readGradient(const QJsonValue &value); // "MSGradient"
// Parts of the style that cannot be read (a fill's image, the text style's attributes) are left
// out; problems receives a phrase for each ("its text style (...)").
ObjectPtr readStyle(const QJsonValue &value, Context &context, Value sharedObjectID, QStringList &problems);
ObjectPtr emptyStyle();

// Platform text attributes made from the file's, sharing equal colours, fonts and paragraph
// styles within one text. Older files keep styled text and some attribute values as keyed
// archives; those read into the same objects. A part that cannot be read throws UnreadableData.
class TextAttributeReader {
public:
    Dictionary attributes(const QJsonObject &fileAttributes);
    // The file's "attributedString": JSON runs, or an archive in "archivedAttributedString".
    AttributedString attributedString(const QJsonObject &json);

    // Attribute values with the platform's keys, as the archived and the JSON forms give them.
    ObjectPtr color(double red, double green, double blue, double alpha);
    ObjectPtr font(const QString &postscriptName, double size);
    struct Paragraph {
        qint64 alignment = 0;
        double maximumLineHeight = 0;
        double minimumLineHeight = 0;
        double lineSpacing = 0;
        double paragraphSpacing = 0;
    };
    ObjectPtr paragraph(const Paragraph &paragraph);

private:
    struct Range {
        qsizetype location;
        qsizetype length;
        std::shared_ptr<const Dictionary> attributes;
    };
    static AttributedString withRuns(QString string, std::vector<Range> ranges);
    AttributedString archivedAttributedString(const QByteArray &archive);
    Value archivedAttribute(const QString &key, const QByteArray &archive);
    QHash<QString, ObjectPtr> m_colors;
    QHash<QString, ObjectPtr> m_fonts;
    QHash<QString, ObjectPtr> m_paragraphs;
};

// The platform's name of an attribute an archive keeps under the host's name ("NSFont" for
// "MSAttributedStringFontAttribute", "NSColor" for the host's colour attributes).
QString archivedAttributeKey(const QString &name);

// The bytes of an archived value ({"_archive": Base64}); throws UnreadableData when the text is not
// Base64.
QByteArray archiveBytes(const QJsonObject &json);

// "MSTextStyle" with "attributes" (platform keys) and "verticalAlignment". When its attributes
// cannot be read, the text style has neither "attributes" nor "treeAsDictionary" and problem says
// why.
ObjectPtr readTextStyle(const QJsonObject &json, TextAttributeReader &reader, QString *problem);

// Layers (Layers.cpp).
class LayerReader {
public:
    explicit LayerReader(Context &context) : m_context(context) {}
    // A layer and its descendants; parentOrigin is the parent's absolute origin. The layer's
    // children are taken out of json as they are read, so that a JSON tree held by nobody else is
    // given back layer by layer while the objects grow, instead of all of it at the end.
    // When the children are still text (lazyChildren), each is parsed as it is read.
    ObjectPtr read(QJsonObject json, Point parentOrigin, int depth, bool insideShapeGroup,
                   const std::vector<QByteArrayView> *lazyChildren = nullptr);

private:
    ObjectPtr readShape(const QJsonObject &json, Point parentOrigin, int depth);
    void readCommon(Object &layer, const QJsonObject &json, Rect frame, Point absolute);
    void readChildren(const ObjectPtr &group, QJsonObject &json, Point absolute, int depth, bool shapeGroup,
                      const std::vector<QByteArrayView> *lazyChildren);
    void readText(Object &layer, const QJsonObject &json);
    Dictionary readOverrides(const QJsonArray &values, QStringList &problems);
    Dictionary readOverrideTree(const QJsonObject &tree, int depth, QStringList &problems);
    ObjectPtr overrideImage(const QJsonValue &value, QStringList &problems);
    void report(const QJsonObject &json, const QStringList &problems);
    static void mergeOverrides(Dictionary &into, const Dictionary &from);
    Context &m_context;
};

// "MSSharedStyle" entries of a shared text style container.
List readSharedTextStyles(const QJsonValue &container, Context &context);
// "MSSharedStyle" entries (name, object ID, style) of shared layer styles, which only the renderer
// reads (for layer-style overrides of instances); what cannot be read of them is left out.
List readSharedLayerStyles(const QJsonArray &styles, Context &context);

} // namespace host::loader
