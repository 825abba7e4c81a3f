/*
 * Opens a zip with minizip and checks every entry: each must be unique, deflated and read back
 * whole. Data.json must be the first entry and parse as a JSON object, and .png entries under
 * Images/ are kept by name. Checker then walks Data.json's meta, errors, page element tree and
 * shared text styles. Each finding goes into the report's problems as "where: what", and the image
 * names that elements give are gathered. Finally every image entry must be named by some element.
 * Nothing stops at the first finding except an unopenable zip, a missing leading Data.json or
 * unparsable JSON.
 */
#include "tests/support/PackageChecker.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <minizip/unzip.h>

namespace zk::test {

namespace {

// Anchored and upper-case hex only, so a lower-case UUID fails the id check.
const QRegularExpression kUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Keeps no state of its own; every check writes into the referenced report.
class Checker {
public:
    explicit Checker(PackageReport &report) : r(report) {}

    // For example "meta: FormatVersion is not 0.4".
    void problem(const QString &where, const QString &what) { r.problems.append(where + QStringLiteral(": ") + what); }

    // Reports a missing key or a wrong type. It returns true only when the value has the asked
    // type, so a null accepted as nullable adds no problem yet returns false: a null "frame" is
    // fine, and frame() is then not called.
    bool need(const QJsonObject &o, const QString &where, const QString &key, QJsonValue::Type type, bool nullable)
    {
        if (!o.contains(key)) {
            problem(where, QStringLiteral("missing \"%1\"").arg(key));
            return false;
        }
        const QJsonValue v = o.value(key);
        if (v.type() == type || (nullable && v.isNull()))
            return v.type() == type;
        problem(where, QStringLiteral("\"%1\" has the wrong type").arg(key));
        return false;
    }

    // Only flags extra keys; required keys are left to need().
    void onlyKeys(const QJsonObject &o, const QString &where, const QStringList &allowed)
    {
        for (const QString &key : o.keys()) {
            if (!allowed.contains(key))
                problem(where, QStringLiteral("unexpected key \"%1\"").arg(key));
        }
    }

    // All four numbers must be there, and nothing else.
    void frame(const QJsonObject &o, const QString &where)
    {
        for (const char *k : {"x", "y", "width", "height"})
            need(o, where, QString::fromLatin1(k), QJsonValue::Double, false);
        onlyKeys(o, where, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"), QStringLiteral("height")});
    }

    void style(const QJsonObject &o, const QString &where)
    {
        for (const char *k : {"opacity", "blendMode", "radius", "isBlurEnabled"})
            need(o, where, QString::fromLatin1(k), QJsonValue::Double, false);
        need(o, where, QStringLiteral("blur"), QJsonValue::Object, true);
        // These arrays may be absent, but when present each must be a non-empty array.
        for (const char *k : {"fills", "borders", "shadows", "innerShadows"}) {
            const QString key = QString::fromLatin1(k);
            if (o.contains(key) && (!o.value(key).isArray() || o.value(key).toArray().isEmpty()))
                problem(where, QStringLiteral("\"%1\" must be a non-empty array when present").arg(key));
        }
        // "borders" and "bordersOption" must both be present or both absent.
        if (o.contains(QStringLiteral("borders")) != o.contains(QStringLiteral("bordersOption")))
            problem(where, QStringLiteral("\"bordersOption\" goes with \"borders\""));
    }

    // A missing or null backgroundColor is reported and stops the inner checks; masters also need
    // isIncludeInInstance.
    void backgroundColor(const QJsonObject &styleObject, const QString &where, bool master)
    {
        if (!need(styleObject, where, QStringLiteral("backgroundColor"), QJsonValue::Object, false))
            return;
        const QJsonObject bg = styleObject.value(QStringLiteral("backgroundColor")).toObject();
        need(bg, where + QStringLiteral(".backgroundColor"), QStringLiteral("isEnabled"), QJsonValue::Bool, false);
        need(bg, where + QStringLiteral(".backgroundColor"), QStringLiteral("isIncludeInExport"), QJsonValue::Bool, false);
        need(bg, where + QStringLiteral(".backgroundColor"), QStringLiteral("color"), QJsonValue::Object, true);
        need(bg, where + QStringLiteral(".backgroundColor"), QStringLiteral("id"), QJsonValue::String, true);
        if (master)
            need(bg, where + QStringLiteral(".backgroundColor"), QStringLiteral("isIncludeInInstance"), QJsonValue::Bool, false);
    }

    // Walks nested objects at any depth but not arrays; each string value with the prefix counts
    // both as a named image and as one that must exist.
    void overrides(const QJsonObject &o)
    {
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.value().isObject())
                overrides(it.value().toObject());
            else if (it.value().isString() && it.value().toString().startsWith(QLatin1String("MSBitmapOverrided-"))) {
                r.namedImages.insert(it.value().toString());
                r.expectedImages.insert(it.value().toString());
            }
        }
    }

    // Checks one element and recurses into its children. where grows by type, such as
    // "/MSPage/MSArtboardGroup", with "?" for a missing type.
    void element(const QJsonObject &e, const QString &path, bool underPage, int depth)
    {
        // Counted before the depth test, so elements too deep to check are still counted.
        ++r.elementCount;
        const QString type = e.value(QStringLiteral("type")).toString();
        const QString where = path + QLatin1Char('/') + (type.isEmpty() ? QStringLiteral("?") : type);
        r.elementsByType[type] += 1;
        // Past depth 500 the element's fields and children are not examined.
        if (depth > 500) {
            problem(where, QStringLiteral("nesting too deep"));
            return;
        }
        need(e, where, QStringLiteral("type"), QJsonValue::String, true);
        // The id must be the type, a hyphen and a UUID, such as an MSPage id "MSPage-" followed by
        // 36 characters. A null id skips this check.
        if (need(e, where, QStringLiteral("id"), QJsonValue::String, true)) {
            const QString id = e.value(QStringLiteral("id")).toString();
            if (!id.startsWith(type + QLatin1Char('-')) || !kUuid.match(id.mid(type.size() + 1)).hasMatch())
                problem(where, QStringLiteral("id \"%1\" is not the type, a hyphen and a UUID").arg(id));
        }
        need(e, where, QStringLiteral("name"), QJsonValue::String, true);
        need(e, where, QStringLiteral("imageId"), QJsonValue::String, true);
        for (const char *k : {"isVisible", "isSimple", "isMasked", "isPartOfClippingMask", "hasClippingMask"})
            need(e, where, QString::fromLatin1(k), QJsonValue::Bool, false);
        need(e, where, QStringLiteral("resizingType"), QJsonValue::Double, false);
        need(e, where, QStringLiteral("bezierPath"), QJsonValue::String, true);
        if (need(e, where, QStringLiteral("frame"), QJsonValue::Object, true))
            frame(e.value(QStringLiteral("frame")).toObject(), where + QStringLiteral(".frame"));
        if (need(e, where, QStringLiteral("transform"), QJsonValue::Object, true)) {
            const QJsonObject t = e.value(QStringLiteral("transform")).toObject();
            need(t, where + QStringLiteral(".transform"), QStringLiteral("rotation"), QJsonValue::Double, false);
            need(t, where + QStringLiteral(".transform"), QStringLiteral("isFlippedVertical"), QJsonValue::Bool, false);
            need(t, where + QStringLiteral(".transform"), QStringLiteral("isFlippedHorizontal"), QJsonValue::Bool, false);
        }
        QJsonObject styleObject;
        if (need(e, where, QStringLiteral("style"), QJsonValue::Object, true)) {
            styleObject = e.value(QStringLiteral("style")).toObject();
            style(styleObject, where + QStringLiteral(".style"));
        }
        if (need(e, where, QStringLiteral("fixedSizes"), QJsonValue::Object, false)) {
            const QJsonObject f = e.value(QStringLiteral("fixedSizes")).toObject();
            for (const char *k : {"hasFixedTop", "hasFixedBottom", "hasFixedLeft", "hasFixedRight", "hasFixedWidth", "hasFixedHeight"})
                need(f, where + QStringLiteral(".fixedSizes"), QString::fromLatin1(k), QJsonValue::Bool, false);
        }
        // isSimple defaults to true when absent, so frameOrigin must then be absent too; isSimple
        // false without frameOrigin is reported.
        const bool simple = e.value(QStringLiteral("isSimple")).toBool(true);
        if (e.contains(QStringLiteral("frameOrigin")) == simple)
            problem(where, QStringLiteral("\"frameOrigin\" must be present exactly when the layer is not simple"));
        if (type == QLatin1String("MSTextLayer")) {
            if (e.contains(QStringLiteral("zkBezierPath")))
                problem(where, QStringLiteral("a text layer has no \"zkBezierPath\""));
            // These keys are looked for in the element's style, not on the element; with a null or
            // missing style all seven are reported.
            for (const char *k : {"value", "fontName", "fontSize", "aligment", "charseterSpacing", "attributedStringData", "rangeAttributes"}) {
                if (!styleObject.contains(QString::fromLatin1(k)))
                    problem(where, QStringLiteral("text style key \"%1\" missing from \"style\"").arg(QString::fromLatin1(k)));
            }
        } else {
            // Every other type needs zkBezierPath, as an object or null.
            need(e, where, QStringLiteral("zkBezierPath"), QJsonValue::Object, true);
        }
        if (type == QLatin1String("MSShapeGroup")) {
            need(e, where, QStringLiteral("windingRule"), QJsonValue::Double, false);
            // isLine is optional; a non-object value becomes an empty object, so both of its keys
            // are reported missing.
            if (e.contains(QStringLiteral("isLine"))) {
                const QJsonObject line = e.value(QStringLiteral("isLine")).toObject();
                need(line, where + QStringLiteral(".isLine"), QStringLiteral("isHorizontalLine"), QJsonValue::Bool, false);
                need(line, where + QStringLiteral(".isLine"), QStringLiteral("isVerticalLine"), QJsonValue::Bool, false);
            }
        }
        // The artboard and master background checks run only when the style is a non-empty object.
        if (type == QLatin1String("MSArtboardGroup") && !styleObject.isEmpty())
            backgroundColor(styleObject, where + QStringLiteral(".style"), false);
        if (type == QLatin1String("MSSymbolMaster")) {
            need(e, where, QStringLiteral("symbolID"), QJsonValue::String, true);
            if (!styleObject.isEmpty())
                backgroundColor(styleObject, where + QStringLiteral(".style"), true);
        }
        if (type == QLatin1String("MSSymbolInstance")) {
            need(e, where, QStringLiteral("symbolID"), QJsonValue::String, true);
            need(e, where, QStringLiteral("masterID"), QJsonValue::String, true);
            if (need(e, where, QStringLiteral("overrides"), QJsonValue::Object, true))
                overrides(e.value(QStringLiteral("overrides")).toObject());
        }
        if (type == QLatin1String("MSBitmapLayer")) {
            if (need(e, where, QStringLiteral("originFrame"), QJsonValue::Object, true))
                frame(e.value(QStringLiteral("originFrame")).toObject(), where + QStringLiteral(".originFrame"));
            if (need(e, where, QStringLiteral("colorControl"), QJsonValue::Object, true)) {
                const QJsonObject c = e.value(QStringLiteral("colorControl")).toObject();
                for (const char *k : {"hue", "saturation", "brigthness", "contrast"})
                    need(c, where + QStringLiteral(".colorControl"), QString::fromLatin1(k), QJsonValue::Double, false);
                for (const char *k : {"isDefaultValues", "isEnabled"})
                    need(c, where + QStringLiteral(".colorControl"), QString::fromLatin1(k), QJsonValue::Bool, false);
            }
        }

        // Image names the element gives, and those that must have a picture.
        const QString imageId = e.value(QStringLiteral("imageId")).toString();
        // Bitmap layers, shape groups and symbol instances name their imageId. Only bitmap layers
        // and shape groups that are not simple must have the picture: a simple MSShapeGroup's
        // image is named but not expected.
        if (!imageId.isEmpty() && (type == QLatin1String("MSBitmapLayer") || type == QLatin1String("MSShapeGroup")
                                   || type == QLatin1String("MSSymbolInstance"))) {
            r.namedImages.insert(imageId);
            if (type == QLatin1String("MSBitmapLayer") || (type == QLatin1String("MSShapeGroup") && !simple))
                r.expectedImages.insert(imageId);
        }
        // Only direct children of an MSPage get this, because underPage is true just when the
        // parent is a page. Id "X" expects image "X_preview".
        if (underPage && e.value(QStringLiteral("id")).isString()) {
            const QString preview = e.value(QStringLiteral("id")).toString() + QStringLiteral("_preview");
            r.namedImages.insert(preview);
            r.expectedImages.insert(preview);
        }

        if (e.contains(QStringLiteral("elements"))) {
            const QJsonValue children = e.value(QStringLiteral("elements"));
            // A non-array "elements" converts to an empty array, so after the report no children
            // are visited.
            if (!children.isArray() || children.toArray().isEmpty())
                problem(where, QStringLiteral("\"elements\" must be a non-empty array when present"));
            for (const QJsonValue &child : children.toArray()) {
                if (!child.isObject()) {
                    problem(where, QStringLiteral("an element is not an object"));
                    continue;
                }
                element(child.toObject(), where, type == QLatin1String("MSPage"), depth + 1);
            }
        }
    }

    // Checks report.data, so checkPackage() must fill it first.
    void data()
    {
        const QJsonObject &d = r.data;
        onlyKeys(d, QStringLiteral("Data.json"), {QStringLiteral("meta"), QStringLiteral("document"), QStringLiteral("errors")});
        if (need(d, QStringLiteral("Data.json"), QStringLiteral("meta"), QJsonValue::Object, false)) {
            const QJsonObject meta = d.value(QStringLiteral("meta")).toObject();
            onlyKeys(meta, QStringLiteral("meta"), {QStringLiteral("FormatVersion"), QStringLiteral("ExtensionVersion"),
                                                    QStringLiteral("Timestamp"), QStringLiteral("MinimumMacAppVersion")});
            // A missing FormatVersion reads as 0 and is reported; a missing MinimumMacAppVersion
            // reads as an empty string and is reported too.
            if (meta.value(QStringLiteral("FormatVersion")).toDouble() != 0.4)
                problem(QStringLiteral("meta"), QStringLiteral("FormatVersion is not 0.4"));
            need(meta, QStringLiteral("meta"), QStringLiteral("ExtensionVersion"), QJsonValue::String, true);
            need(meta, QStringLiteral("meta"), QStringLiteral("Timestamp"), QJsonValue::Double, false);
            if (meta.value(QStringLiteral("MinimumMacAppVersion")).toString() != QLatin1String("1.3.0"))
                problem(QStringLiteral("meta"), QStringLiteral("MinimumMacAppVersion is not \"1.3.0\""));
        }
        if (d.contains(QStringLiteral("errors"))) {
            // A non-array "errors" converts to an empty array and is reported as present but
            // empty.
            const QJsonArray errors = d.value(QStringLiteral("errors")).toArray();
            if (errors.isEmpty())
                problem(QStringLiteral("errors"), QStringLiteral("present but empty"));
            QSet<QString> seen;
            for (const QJsonValue &v : errors) {
                const QJsonObject e = v.toObject();
                onlyKeys(e, QStringLiteral("errors"), {QStringLiteral("nameSelector"), QStringLiteral("nameClass")});
                need(e, QStringLiteral("errors"), QStringLiteral("nameSelector"), QJsonValue::String, false);
                need(e, QStringLiteral("errors"), QStringLiteral("nameClass"), QJsonValue::String, false);
                // Entries are deduplicated on class and selector joined by a dot: nameClass "A"
                // and nameSelector "b" give "A.b".
                const QString key = e.value(QStringLiteral("nameClass")).toString() + QLatin1Char('.') + e.value(QStringLiteral("nameSelector")).toString();
                if (seen.contains(key))
                    problem(QStringLiteral("errors"), QStringLiteral("%1 listed twice").arg(key));
                seen.insert(key);
            }
        }
        // Without a document object there is no page or style to check.
        if (!need(d, QStringLiteral("Data.json"), QStringLiteral("document"), QJsonValue::Object, false))
            return;
        const QJsonObject document = d.value(QStringLiteral("document")).toObject();
        onlyKeys(document, QStringLiteral("document"), {QStringLiteral("pages"), QStringLiteral("sharedStyles")});
        if (need(document, QStringLiteral("document"), QStringLiteral("pages"), QJsonValue::Array, false)) {
            // Null pages are allowed and skipped. Each page starts an element tree with an empty
            // path at depth 0, and the page itself is not under a page.
            for (const QJsonValue &page : document.value(QStringLiteral("pages")).toArray()) {
                if (page.isObject())
                    element(page.toObject(), QString(), false, 0);
                else if (!page.isNull())
                    problem(QStringLiteral("pages"), QStringLiteral("a page is neither an element nor null"));
            }
        }
        if (need(document, QStringLiteral("document"), QStringLiteral("sharedStyles"), QJsonValue::Object, false)) {
            const QJsonObject shared = document.value(QStringLiteral("sharedStyles")).toObject();
            onlyKeys(shared, QStringLiteral("sharedStyles"), {QStringLiteral("textStyles")});
            if (need(shared, QStringLiteral("sharedStyles"), QStringLiteral("textStyles"), QJsonValue::Array, false)) {
                // A non-object entry becomes an empty object and gets its four keys reported
                // missing.
                for (const QJsonValue &v : shared.value(QStringLiteral("textStyles")).toArray()) {
                    const QJsonObject s = v.toObject();
                    onlyKeys(s, QStringLiteral("textStyles"), {QStringLiteral("style"), QStringLiteral("textStyle"),
                                                               QStringLiteral("name"), QStringLiteral("instances")});
                    need(s, QStringLiteral("textStyles"), QStringLiteral("style"), QJsonValue::Object, true);
                    need(s, QStringLiteral("textStyles"), QStringLiteral("textStyle"), QJsonValue::Object, true);
                    need(s, QStringLiteral("textStyles"), QStringLiteral("name"), QJsonValue::String, true);
                    need(s, QStringLiteral("textStyles"), QStringLiteral("instances"), QJsonValue::Object, true);
                }
            }
        }
    }

private:
    PackageReport &r;
};

} // namespace

// Returns a report even on failure: a zip that cannot be opened yields only that one problem.
PackageReport checkPackage(const QString &zipPath)
{
    PackageReport report;
    Checker checker(report);
    // encodeName gives the path in the file system's local encoding, as the C API needs.
    unzFile zip = unzOpen(QFile::encodeName(zipPath).constData());
    if (!zip) {
        report.problems.append(QStringLiteral("%1 is not a readable zip").arg(zipPath));
        return report;
    }
    QByteArray json;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[1024] = {};
        // The name buffer holds 1024 bytes. An entry whose header can't be read ends the walk over
        // the rest.
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            report.problems.append(QStringLiteral("unreadable entry"));
            break;
        }
        const QString entry = QString::fromUtf8(name);
        // A repeated name is reported but still read and sorted like the first.
        if (report.entryNames.contains(entry))
            checker.problem(entry, QStringLiteral("entry appears twice"));
        report.entryNames.append(entry);
        // Compression method 8 is deflate; stored entries are reported.
        if (info.compression_method != 8)
            checker.problem(entry, QStringLiteral("not deflated"));
        // The buffer is sized from the header's uncompressed size, and the read must return
        // exactly that many bytes. Closing the entry reports a CRC mismatch.
        QByteArray bytes(static_cast<qsizetype>(info.uncompressed_size), Qt::Uninitialized);
        if (unzOpenCurrentFile(zip) != UNZ_OK
            || unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size())
            || unzCloseCurrentFile(zip) != UNZ_OK) {
            checker.problem(entry, QStringLiteral("cannot be read back (CRC or size)"));
            // An unreadable entry is not sorted into Data.json or images.
            continue;
        }
        if (entry == QLatin1String("Data.json")) {
            // If Data.json appears twice, the later copy's bytes are the ones parsed.
            json = bytes;
        } else if (entry.startsWith(QLatin1String("Images/")) && entry.endsWith(QLatin1String(".png"))) {
            // The standard PNG signature.
            if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
                checker.problem(entry, QStringLiteral("not a PNG file"));
            // Strips "Images/" (7 characters) and ".png" (4): "Images/abc.png", 14 long, gives
            // mid(7, 3), "abc".
            report.images.insert(entry.mid(7, entry.size() - 11), bytes);
        } else {
            checker.problem(entry, QStringLiteral("unexpected entry"));
        }
    }
    unzClose(zip);
    // An empty zip also fails here, and the JSON is never parsed.
    if (report.entryNames.isEmpty() || report.entryNames.first() != QLatin1String("Data.json")) {
        checker.problem(QStringLiteral("package"), QStringLiteral("the first entry is not \"Data.json\""));
        return report;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Both a syntax error and valid JSON that isn't an object end the check here.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        checker.problem(QStringLiteral("Data.json"), QStringLiteral("not a JSON object: ") + error.errorString());
        return report;
    }
    report.data = document.object();
    checker.data();
    // Only images no element names are flagged here. expectedImages is filled but not compared
    // against the images in this function.
    for (auto it = report.images.cbegin(); it != report.images.cend(); ++it) {
        if (!report.namedImages.contains(it.key()))
            checker.problem(QStringLiteral("Images/") + it.key(), QStringLiteral("entry named by no element"));
    }
    return report;
}

} // namespace zk::test
