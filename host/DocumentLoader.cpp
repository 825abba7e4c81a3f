/*
 * Loads a host document file into the host object model. loadDocument reads the file into memory
 * and hands it to loadDocumentFromData. That function checks the size and the old database form,
 * opens the zip, then reads the version from meta.json, rejects unknown versions, and builds the
 * document from document.json and its pages. Faults below are raised as LoadFailure and caught in
 * one place, as is running out of memory. The result then carries either a document or one error
 * sentence. Layers read only in part are counted through the context rather than failing the load.
 */
#include "host/DocumentLoader.h"

#include <QJsonArray>

#include "host/loader/Reader.h"
#include "host/loader/ZipReader.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace host {

using loader::Context;
using loader::LoadFailure;

namespace {

QString failureText(const QString &name, int version, const QString &what)
{
    // A version of 0 means it is not known yet (the failure came before or during readVersion), so
    // the sentence leaves it out.
    if (version > 0)
        return QStringLiteral("The document \"%1\" (file-format version %2) can't be loaded: %3.").arg(name).arg(version).arg(what);
    return QStringLiteral("The document \"%1\" can't be loaded: %2.").arg(name, what);
}

int readVersion(Context &context)
{
    const QJsonObject meta = context.readJsonEntry(QStringLiteral("meta.json"));
    const qint64 version = loader::integer(meta, u"version", 0);
    // Rejects a missing version (read as 0), negative values and values above 100000, so the cast
    // to int keeps the value; the known range is checked separately in checkVersion.
    if (version <= 0 || version > 100000)
        throw LoadFailure{QStringLiteral("meta.json does not give the file-format version")};
    return static_cast<int>(version);
}

// Outside the known versions the layout of the objects is unknown; reading it as a known one
// would lose whatever moved without a word.
void checkVersion(int version)
{
    // The older case gets its own message because a re-save in a newer host version converts the
    // file.
    if (version < kOldestKnownVersion)
        throw LoadFailure{QStringLiteral("this loader reads file-format versions %1 to %2, and this form is older; "
                                         "saving it again in a newer host version converts it").arg(kOldestKnownVersion).arg(kNewestKnownVersion)};
    if (version > kNewestKnownVersion)
        throw LoadFailure{QStringLiteral("this loader reads file-format versions %1 to %2, and this form is newer")
                              .arg(kOldestKnownVersion).arg(kNewestKnownVersion)};
}

// The page entries named by document.json, in document order.
QStringList pageEntries(const QJsonObject &document)
{
    const QJsonValue pages = document.value(u"pages");
    if (!pages.isArray())
        throw LoadFailure{QStringLiteral("document.json has no page list")};
    QStringList entries;
    QSet<QString> seen;
    for (const QJsonValue &value : pages.toArray()) {
        // An entry without "_ref" gives an empty string, which fails the "pages/" test below.
        QString ref = value.toObject().value(u"_ref").toString();
        // The check runs before ".json" is added, and the duplicate test runs after it. So
        // "pages/A" and "pages/A.json" count as the same page and are rejected as a duplicate.
        if (!loader::isEntryPathInside(ref) || !ref.startsWith(QLatin1String("pages/")))
            throw LoadFailure{QStringLiteral("the page list refers to \"%1\", which is not a page of the archive").arg(ref)};
        if (!ref.endsWith(QLatin1String(".json")))
            ref += QStringLiteral(".json");
        // A page listed twice would make two pages share one set of layer IDs.
        if (seen.contains(ref))
            throw LoadFailure{QStringLiteral("the page list names \"%1\" more than once").arg(ref)};
        seen.insert(ref);
        entries.push_back(ref);
    }
    return entries;
}

void collectMasters(const ObjectPtr &layer, List &masters)
{
    // A master found at this level is taken as a whole and not searched further; only groups are
    // descended into, so nested masters inside groups are found too.
    for (const ObjectPtr &child : layersOf(layer)) {
        if (child->isMemberOfClass(QStringLiteral("MSSymbolMaster")))
            masters.emplace_back(child);
        else if (child->isKindOfClass(QStringLiteral("MSLayerGroup")))
            collectMasters(child, masters);
    }
}

ObjectPtr readDocument(Context &context)
{
    const QJsonObject document = context.readJsonEntry(QStringLiteral("document.json"));
    // One reader serves every page and every foreign master of the document.
    loader::LayerReader layers(context);

    List pages;
    List masters;
    for (const QString &entry : pageEntries(document)) {
        loader::LayerJson json = context.readLayerEntry(entry);
        // An entry naming a non-page fails the whole load instead of being skipped.
        if (json.json.value(u"_class").toString() != QLatin1String("page"))
            throw LoadFailure{QStringLiteral("\"%1\" does not hold a page").arg(entry)};
        // The separately held children are passed only when the context marked the entry as lazy;
        // otherwise the pointer is null.
        ObjectPtr page = layers.read(std::move(json.json), {}, 0, false, json.lazy ? &json.children : nullptr);
        // Masters are collected page by page, so "layerSymbols" follows page order, then layer
        // order within each page.
        collectMasters(page, masters);
        pages.emplace_back(std::move(page));
    }

    List foreignSymbols;
    // A missing "foreignSymbols" gives an empty array: no library symbols and no failure.
    for (const QJsonValue &value : document.value(u"foreignSymbols").toArray()) {
        const QJsonObject json = value.toObject();
        const QJsonObject masterJson = json.value(u"symbolMaster").toObject();
        if (masterJson.value(u"_class").toString() != QLatin1String("symbolMaster"))
            continue; // a library entry without its master has nothing to show
        foreignSymbols.emplace_back(makeObject(QStringLiteral("MSForeignSymbol"),
                                               {{QStringLiteral("objectID"), json.value(u"do_objectID").toString()},
                                                {QStringLiteral("libraryID"), json.value(u"libraryID").toString()},
                                                {QStringLiteral("sourceLibraryName"), json.value(u"sourceLibraryName").toString()},
                                                {QStringLiteral("symbolMaster"), layers.read(masterJson, {}, 0, false)}}));
    }

    const ObjectPtr textStyles = makeObject(
        QStringLiteral("MSSharedObjectContainer"), {{QStringLiteral("objects"), loader::readSharedTextStyles(document.value(u"layerTextStyles"), context)}});
    // Library styles, as the document keeps them locally.
    const auto localCopies = [&](QStringView key) {
        QJsonArray copies;
        // Library entries without a local copy are skipped silently.
        for (const QJsonValue &value : document.value(key).toArray()) {
            if (value.toObject().value(u"localSharedStyle").isObject())
                copies.append(value.toObject().value(u"localSharedStyle"));
        }
        return copies;
    };
    // The export's list of text styles stays the document's own; the renderer finds the library
    // ones by ID for text-style overrides.
    List foreignStyles = loader::readSharedTextStyles(QJsonObject{{QStringLiteral("objects"), localCopies(u"foreignTextStyles")}}, context);
    // Shared layer styles, the document's own and the libraries' as the document keeps them
    // locally, for the renderer's layer-style overrides.
    const ObjectPtr layerStyles = makeObject(
        QStringLiteral("MSSharedObjectContainer"),
        {{QStringLiteral("objects"), loader::readSharedLayerStyles(document.value(u"layerStyles").toObject().value(u"objects").toArray(), context)}});
    const ObjectPtr data = makeObject(QStringLiteral("MSDocumentData"), {{QStringLiteral("objectID"), document.value(u"do_objectID").toString()},
                                                            {QStringLiteral("layerStyles"), layerStyles},
                                                            {QStringLiteral("foreignLayerStyles"), loader::readSharedLayerStyles(localCopies(u"foreignLayerStyles"), context)},
                                                            {QStringLiteral("foreignTextStyles"), std::move(foreignStyles)},
                                                            {QStringLiteral("pages"), std::move(pages)},
                                                            {QStringLiteral("layerSymbols"), std::move(masters)},
                                                            {QStringLiteral("foreignSymbols"), std::move(foreignSymbols)},
                                                            {QStringLiteral("layerTextStyles"), textStyles}});
    // Pages and library masters know the document they belong to (weakly), so that what is drawn
    // from them finds the document's masters wherever it is drawn.
    for (const Value &page : data->valueForKey(QStringLiteral("pages")).toList())
        page.toObject()->setParent(data);
    for (const Value &foreign : data->valueForKey(QStringLiteral("foreignSymbols")).toList())
        foreign.toObject()->valueForKey(QStringLiteral("symbolMaster")).toObject()->setParent(data);
    return makeObject(QStringLiteral("MSDocument"), {{QStringLiteral("documentData"), data}});
}

DocumentLoadResult failed(const QString &name, const QString &what)
{
    DocumentLoadResult result;
    // Called only for failures before the version is read, so the sentence carries no version.
    result.error = failureText(name, 0, what);
    return result;
}

// The whole file is held in memory, so its size is checked before it is read.
DocumentLoadResult tooLarge(const QString &name, qint64 size, qint64 limit)
{
    return failed(name, QStringLiteral("it is %1 bytes, more than the %2 bytes this loader reads").arg(size).arg(limit));
}

} // namespace

DocumentLoadResult loadDocumentFromData(const QByteArray &bytes, const QString &displayName, const LoadLimits &limits)
{
    // Checked before any parsing; loadDocument checks the file size as well, before it reads the
    // file.
    if (bytes.size() > limits.maxArchiveBytes)
        return tooLarge(displayName, bytes.size(), limits.maxArchiveBytes);
    // Files in the database form are recognised by their leading bytes before any attempt to read
    // them as a zip.
    if (bytes.startsWith("SQLite format 3"))
        return failed(displayName, QStringLiteral("it is in the database form of host versions before 43, which this "
                                                  "loader can't read; saving it again in a newer host version converts it"));
    // maxEntries bounds the zip directory; when the zip can't be opened, the reader's own message
    // becomes the fault.
    loader::ZipReader zip(bytes, limits.maxEntries);
    if (!zip.isOpen())
        return failed(displayName, zip.error());
    DocumentLoadResult result;
    Context context(zip, limits);
    try {
        // Order matters. The version comes first so that later failures can name it, and
        // checkVersion runs before readDocument so an unknown layout is never read.
        result.version = readVersion(context);
        checkVersion(result.version);
        result.document = readDocument(context);
        result.unreadable = context.unreadable();
        result.unreadableLayers = context.unreadableLayers();
        result.unreadableStyles = context.unreadableStyles();
    } catch (const LoadFailure &failure) {
        // Any partly built document is dropped so that ok() is false; a version already read stays
        // in the result.
        result.document.reset();
        result.error = failureText(displayName, result.version, failure.what);
    } catch (const std::bad_alloc &) {
        result.document.reset();
        result.error = failureText(displayName, result.version, QStringLiteral("there is not enough memory to hold it"));
    }
    return result;
}

DocumentLoadResult loadDocument(const QString &path, const LoadLimits &limits)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(name, QStringLiteral("the file can't be read (%1)").arg(file.errorString()));
    // The size is checked before readAll, so an oversized file is never pulled into memory.
    if (file.size() > limits.maxArchiveBytes)
        return tooLarge(name, file.size(), limits.maxArchiveBytes);
    const QByteArray bytes = file.readAll();
    // A short read (a read error or a file changed meanwhile) fails instead of parsing truncated
    // bytes.
    if (bytes.size() != file.size())
        return failed(name, QStringLiteral("the file can't be read completely (%1)").arg(file.errorString()));
    return loadDocumentFromData(bytes, name, limits);
}

} // namespace host
