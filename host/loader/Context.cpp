#include "host/loader/Reader.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace host::loader {

Context::Context(ZipReader &zip, const LoadLimits &limits)
    : m_zip(zip)
    , m_limits(limits)
    , m_budget(limits.maxTotalBytes)
{
}

namespace {

LoadFailure notValidJson(const QString &entry, const QJsonParseError &error)
{
    return LoadFailure{QStringLiteral("\"%1\" is not valid JSON (%2 at byte %3)").arg(entry, error.errorString()).arg(error.offset)};
}

QByteArray readEntry(ZipReader &zip, const QString &entry, qint64 maxBytes, qint64 &budget, const QString &missing)
{
    ZipReader::ReadResult result = zip.read(entry, maxBytes, budget);
    switch (result.status) {
    case ZipReader::ReadStatus::Ok:
        return std::move(result.bytes);
    case ZipReader::ReadStatus::Missing:
        throw LoadFailure{missing};
    case ZipReader::ReadStatus::TooLarge:
    case ZipReader::ReadStatus::Damaged:
        break;
    }
    throw LoadFailure{result.detail};
}

} // namespace

QJsonObject Context::readJsonEntry(const QString &entry)
{
    const QByteArray bytes = readEntry(m_zip, entry, m_limits.maxJsonEntryBytes, m_budget,
                                       QStringLiteral("the archive has no entry \"%1\"").arg(entry));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw notValidJson(entry, error);
    if (!document.isObject())
        throw LoadFailure{QStringLiteral("\"%1\" does not hold a JSON object").arg(entry)};
    return document.object();
}

namespace {

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the "layers" list of a JSON object's text is, and where each of its items is. Found only
// when the text is an object with exactly one key "layers" whose value is a list, and no key of
// the object is spelt with an escape (such a key may be "layers" too, and the parser keeps the
// last of equal keys); otherwise the object is parsed with its children. The text is known to
// parse (isStrictJson), so the items are the values the parser would read.
struct LayersText {
    bool found = false;
    qsizetype begin = 0; // the list's '['
    qsizetype end = 0;   // just after its ']'
    std::vector<QByteArrayView> items;
};

LayersText findLayers(QByteArrayView text)
{
    LayersText result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isJsonSpace(text[i]))
        ++i;
    if (i >= n || text[i] != '{')
        return {};
    int depth = 0;
    bool expectKey = false;
    bool keyIsLayers = false;
    int layersKeys = 0;
    bool inLayers = false;
    qsizetype itemStart = -1;
    const auto endItem = [&](qsizetype at) {
        qsizetype last = at;
        while (last > itemStart && isJsonSpace(text[last - 1]))
            --last;
        result.items.push_back(text.sliced(itemStart, last - itemStart));
        itemStart = -1;
    };
    for (; i < n; ++i) {
        const char c = text[i];
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < n && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
            if (i >= n)
                return {};
            if (depth == 1 && expectKey) {
                if (text.sliced(start, i - start).contains('\\'))
                    return {};
                keyIsLayers = text.sliced(start + 1, i - start - 1) == QByteArrayView("layers");
                layersKeys += keyIsLayers ? 1 : 0;
                expectKey = false;
            } else if (inLayers && depth == 2 && itemStart < 0) {
                itemStart = start;
            }
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            if (inLayers && depth == 2 && itemStart < 0)
                itemStart = i;
            ++depth;
            if (depth == 1) {
                expectKey = true;
            } else if (depth == 2 && keyIsLayers && c == '[' && !inLayers && !result.found) {
                inLayers = true;
                result.begin = i;
            }
            break;
        case '}':
        case ']':
            if (inLayers && depth == 2) {
                if (c != ']')
                    return {};
                if (itemStart >= 0)
                    endItem(i);
                else if (!result.items.empty())
                    return {}; // a comma before the end
                inLayers = false;
                result.found = true;
                result.end = i + 1;
            }
            if (--depth == 0) {
                for (++i; i < n && isJsonSpace(text[i]);)
                    ++i;
                if (i != n || layersKeys != 1 || !result.found)
                    return {};
                return result;
            }
            break;
        case ',':
            if (depth == 1) {
                expectKey = true;
                keyIsLayers = false;
            } else if (inLayers && depth == 2) {
                if (itemStart < 0)
                    return {}; // an empty item
                endItem(i);
            }
            break;
        default:
            if (inLayers && depth == 2 && itemStart < 0 && !isJsonSpace(c) && c != ':')
                itemStart = i;
            break;
        }
    }
    return {};
}

} // namespace

LayerJson Context::readLayerEntry(const QString &entry)
{
    m_layerText.clear();
    m_layerText = readEntry(m_zip, entry, m_limits.maxJsonEntryBytes, m_budget,
                            QStringLiteral("the archive has no entry \"%1\"").arg(entry));
    m_layerEntry = entry;
    LayerJson layer;
    if (isStrictJson(m_layerText)) {
        // Read a child at a time: the text parses, so no layer is read before a parse error.
        QByteArrayView text = m_layerText;
        if (startsWithByteOrderMark(text))
            text = text.sliced(3);
        layer = parseLayer(text);
    } else {
        // Broken, or valid in a way the check above does not vouch for: the whole parse's tree,
        // or its error, is the page's.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(m_layerText, &error);
        if (error.error != QJsonParseError::NoError)
            throw notValidJson(m_layerEntry, error);
        layer.isObject = document.isObject();
        layer.json = document.object();
    }
    if (!layer.isObject)
        throw LoadFailure{QStringLiteral("\"%1\" does not hold a JSON object").arg(m_layerEntry)};
    return layer;
}

LayerJson Context::parseLayer(QByteArrayView text, bool split)
{
    LayerJson layer;
    const LayersText layers = split ? findLayers(text) : LayersText();
    qsizetype first = 0;
    while (first < text.size() && isJsonSpace(text[first]))
        ++first;
    QByteArray parsed;
    if (layers.found) {
        parsed.reserve(text.size() - (layers.end - layers.begin) + 2);
        parsed.append(text.first(layers.begin));
        parsed.append("[]");
        parsed.append(text.sliced(layers.end));
    } else if (first < text.size() && text[first] == '{') {
        parsed = QByteArray::fromRawData(text.data(), text.size());
    } else {
        // An item that is no object is left out by the reader; it must still be valid JSON.
        parsed = '[' + text.toByteArray() + ']';
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(parsed, &error);
    if (error.error != QJsonParseError::NoError) {
        // Said as a parse of the whole entry says it, with the place in the entry.
        QJsonParseError whole{};
        QJsonDocument::fromJson(m_layerText, &whole);
        if (whole.error != QJsonParseError::NoError)
            error = whole;
        else
            error.offset += text.data() - m_layerText.constData();
        throw notValidJson(m_layerEntry, error);
    }
    layer.isObject = document.isObject();
    if (layer.isObject) {
        layer.json = document.object();
        layer.lazy = layers.found;
        layer.children = layers.items;
    }
    return layer;
}

ObjectPtr Context::image(const QJsonValue &reference)
{
    if (!reference.isObject())
        return {};
    const QJsonObject json = reference.toObject();
    const QString ref = json.value(u"_ref").toString();
    if (ref.isEmpty() && !json.contains(u"data"))
        return {};
    if (!ref.isEmpty()) {
        if (!isEntryPathInside(ref) || !ref.startsWith(QLatin1String("images/")))
            throw UnreadableData{QStringLiteral("its image reference points outside the archive's images (\"%1\")").arg(ref)};
        if (const auto it = m_images.constFind(ref); it != m_images.constEnd())
            return *it;
    }
    QByteArray bytes;
    // Older files name the image without the extension its entry has, as they name pages.
    const QString entry = !ref.isEmpty() && !m_zip.contains(ref) && m_zip.contains(ref + QStringLiteral(".png")) ? ref + QStringLiteral(".png") : ref;
    if (!entry.isEmpty() && m_zip.contains(entry)) {
        ZipReader::ReadResult result = m_zip.read(entry, m_limits.maxImageEntryBytes, m_budget);
        // A damaged image costs its layer the image; one past the limits stops the load.
        if (result.status == ZipReader::ReadStatus::TooLarge)
            throw LoadFailure{result.detail};
        if (result.status != ZipReader::ReadStatus::Ok)
            throw UnreadableData{QStringLiteral("its image \"%1\" can't be read (%2)").arg(entry, result.detail)};
        bytes = std::move(result.bytes);
    } else if (json.value(u"data").isObject()) {
        // A data reference may carry its bytes inline (Base64) instead of an entry.
        const QString encoded = json.value(u"data").toObject().value(u"_data").toString();
        const qint64 decodedSize = encoded.size() / 4 * 3;
        if (decodedSize > std::min(m_limits.maxImageEntryBytes, m_budget))
            throw LoadFailure{QStringLiteral("an inline image is larger than the %1 bytes allowed").arg(m_limits.maxImageEntryBytes)};
        const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw UnreadableData{QStringLiteral("its inline image is not valid Base64")};
        bytes = *decoded;
        m_budget -= bytes.size();
    } else {
        throw UnreadableData{QStringLiteral("its image \"%1\" is missing from the archive").arg(ref)};
    }
    ObjectPtr image = makeImageData(bytes);
    if (!ref.isEmpty())
        m_images.insert(ref, image);
    return image;
}

void Context::countLayer(int depth)
{
    if (depth > m_limits.maxLayerDepth)
        throw LoadFailure{QStringLiteral("its layers are nested more than %1 levels deep").arg(m_limits.maxLayerDepth)};
    if (++m_layers > m_limits.maxLayers)
        throw LoadFailure{QStringLiteral("it has more than %1 layers").arg(m_limits.maxLayers)};
}

void Context::reportUnreadable(const QString &what, const QString &name, const QString &objectID, const QString &problem, bool isLayer)
{
    const QString line = QStringLiteral("%1 \"%2\" (%3) can't be read in part: %4; it is exported without that part.")
                             .arg(what, name, objectID, problem);
    // A bare shape is read as its group and its path: one fault is told once.
    if (!m_unreadable.isEmpty() && m_unreadable.back() == line)
        return;
    m_unreadable.push_back(line);
    zk::platform::consoleLog(line);
    // A layer with several unreadable parts counts once.
    if (!m_lastUnreadableID.isEmpty() && m_lastUnreadableID == objectID)
        return;
    m_lastUnreadableID = objectID;
    ++(isLayer ? m_unreadableLayers : m_unreadableStyles);
}

bool isEntryPathInside(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\'))
        || path.contains(QLatin1Char(':')) || path.contains(QChar(0)))
        return false;
    for (const QStringView part : QStringView(path).split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

double number(const QJsonObject &json, QStringView key, double fallback)
{
    const QJsonValue value = json.value(key);
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    return std::isfinite(d) ? d : fallback;
}

qint64 integer(const QJsonObject &json, QStringView key, qint64 fallback)
{
    const QJsonValue value = json.value(key);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::abs(d) > 9.0e15)
        return fallback;
    return static_cast<qint64>(d);
}

bool flag(const QJsonObject &json, QStringView key, bool fallback)
{
    const QJsonValue value = json.value(key);
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0; // older files write some flags as 0/1
    return fallback;
}

Rect readRect(const QJsonValue &value)
{
    const QJsonObject json = value.toObject();
    return {number(json, u"x"), number(json, u"y"), number(json, u"width"), number(json, u"height")};
}

ObjectPtr makeRectObject(Rect rect)
{
    return makeObject(QStringLiteral("MSRect"), {{QStringLiteral("rect"), rect}});
}

} // namespace host::loader
