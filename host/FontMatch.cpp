#include "host/FontMatch.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QRawFont>
#include <QtEndian>
#include <QGuiApplication>
#include <QHash>

#include <cstring>
#include <mutex>
#include <optional>

namespace host {

namespace {

struct Face {
    QString family;
    int weight = 400;
    bool italic = false;
};

// Letters and digits only, lower case: "Open Sans" + "SemiBold" and "OpenSans-Semibold" meet.
QString normalized(const QString &name)
{
    QString result;
    result.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            result.append(c.toLower());
    }
    return result;
}

bool isRegularStyle(const QString &style)
{
    const QString s = normalized(style);
    return s.isEmpty() || s == u"regular" || s == u"roman" || s == u"book" || s == u"normal" || s == u"plain";
}

// Weight and slant from a style name ("BoldItalic", "SemiBold", "LightIt", "Black").
Face styleOf(const QString &style)
{
    const QString s = normalized(style);
    struct Weight {
        const char *word;
        int weight;
    };
    static const Weight weights[] = {{"extrablack", 950}, {"ultrablack", 950}, {"extrabold", 800}, {"ultrabold", 800},
                                     {"semibold", 600},   {"demibold", 600},   {"demi", 600},      {"extralight", 200},
                                     {"ultralight", 200}, {"thin", 100},       {"hairline", 100},  {"light", 300},
                                     {"medium", 500},     {"heavy", 800},      {"black", 900},     {"bold", 700}};
    Face face;
    for (const Weight &w : weights) {
        if (s.contains(QLatin1String(w.word))) {
            face.weight = std::min(w.weight, 900);
            break;
        }
    }
    face.italic = s.contains(u"italic") || s.contains(u"oblique") || s.endsWith(u"it");
    return face;
}

// PostScript names often end in a vendor mark: "ArialMT", "TimesNewRomanPSMT", "Arial-BoldMT".
QString withoutVendorMark(QString part)
{
    for (const char *mark : {"PSMT", "MT", "PS"}) {
        const QLatin1String m(mark);
        if (part.endsWith(m) && part.size() > m.size() + 2 && part.at(part.size() - m.size() - 1).isLower()) {
            part.chop(m.size());
            break;
        }
    }
    return part;
}

// Families that stand in for fonts of the host's platform, best first: metric-compatible ones
// where they exist, so that text measures and wraps as it does there.
const QHash<QString, QStringList> &standIns()
{
    static const QHash<QString, QStringList> table = [] {
        const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                               QStringLiteral("DejaVu Sans")};
        const QStringList system{QStringLiteral("Inter"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
        const QStringList serif{QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("Nimbus Roman"),
                                QStringLiteral("DejaVu Serif")};
        const QStringList mono{QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"), QStringLiteral("DejaVu Sans Mono")};
        const QStringList wide{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")};
        QHash<QString, QStringList> t;
        for (const char *name : {"helvetica", "helveticaneue", "arial", "arialnova", "lucidagrande", "geneva",
                                 "segoeui", "avenir", "avenirnext", "futura", "gillsans", "myriadpro", "sansserif"})
            t.insert(QString::fromLatin1(name), sans);
        for (const char *name : {"sfpro", "sfprotext", "sfprodisplay", "sfprorounded", "sfcompact", "sfcompacttext",
                                 "sfcompactdisplay", "sfui", "sfuitext", "sfuidisplay", "sfns", "sfnstext", "sfnsdisplay",
                                 "applesystemuifont", "system", "systemui", "systemfont"})
            t.insert(QString::fromLatin1(name), system);
        for (const char *name : {"times", "timesnewroman", "timesroman", "georgia", "newyork", "baskerville", "palatino",
                                 "garamond", "serif"})
            t.insert(QString::fromLatin1(name), serif);
        for (const char *name : {"courier", "couriernew", "menlo", "monaco", "andalemono", "sfmono", "consolas",
                                 "lucidaconsole", "monospace"})
            t.insert(QString::fromLatin1(name), mono);
        for (const char *name : {"verdana", "tahoma"})
            t.insert(QString::fromLatin1(name), wide);
        t.insert(QStringLiteral("calibri"), {QStringLiteral("Carlito"), QStringLiteral("Liberation Sans")});
        t.insert(QStringLiteral("cambria"), {QStringLiteral("Caladea"), QStringLiteral("Liberation Serif")});
        return t;
    }();
    return table;
}

// The installed faces, by normalized "family + style" and by normalized family.
struct Installed {
    QHash<QString, Face> faces;
    QHash<QString, QString> families;

    Installed()
    {
        for (const QString &family : QFontDatabase::families()) {
            // Qt may add the foundry in brackets when two foundries share a family name.
            const QString plain = family.section(QLatin1String(" ["), 0, 0);
            families.insert(normalized(plain), family);
            for (const QString &style : QFontDatabase::styles(family)) {
                const Face face{family, QFontDatabase::weight(family, style), QFontDatabase::italic(family, style)};
                faces.insert(normalized(plain + style), face);
                if (isRegularStyle(style))
                    faces.insert(normalized(plain), face);
            }
        }
    }

    std::optional<QString> family(const QString &name) const
    {
        const auto it = families.constFind(normalized(name));
        if (it == families.cend() || name.isEmpty())
            return std::nullopt;
        return *it;
    }
};

// Splits "OpenSans-SemiBoldItalic" into its family and style parts, vendor marks removed.
std::pair<QString, QString> postscriptParts(const QString &postscriptName)
{
    QString name = postscriptName;
    if (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1); // the platform's hidden system faces: ".SFNSText-Regular"
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    const QString base = dash > 0 ? name.left(dash) : name;
    const QString style = dash > 0 ? name.mid(dash + 1) : QString();
    return {withoutVendorMark(base), withoutVendorMark(style)};
}

FontChoice choose(const Installed &installed, const QString &postscriptName, const QString &familyName)
{
    const auto [base, style] = postscriptParts(postscriptName);
    // The document's own face, when it is installed.
    for (const QString &key : {postscriptName, base + style}) {
        if (const auto it = installed.faces.constFind(normalized(key)); !key.isEmpty() && it != installed.faces.cend())
            return {it->family, it->weight, it->italic, true};
    }
    Face wanted = styleOf(style);
    if (style.isEmpty()) {
        // "Helvetica-Bold" carries its style after the dash; "HelveticaNeueBold" does not
        for (const char *word : {"Bold", "Light", "Medium", "Italic", "Oblique"}) {
            if (base.endsWith(QLatin1String(word)) && base.size() > qsizetype(std::strlen(word)) + 2) {
                wanted = styleOf(base);
                break;
            }
        }
    }
    const auto named = [&](const QString &family) -> std::optional<FontChoice> {
        if (const auto found = installed.family(family))
            return FontChoice{*found, wanted.weight, wanted.italic, true};
        return std::nullopt;
    };
    if (familyName.isEmpty() || normalized(familyName) != normalized(postscriptName)) {
        if (auto choice = named(familyName))
            return *choice;
    }
    if (auto choice = named(base))
        return *choice;
    // A stand-in: by the family, else by the PostScript name's family part, with any style words
    // it ends in taken off ("HelveticaNeueMedium" -> "helveticaneue").
    QStringList keys{normalized(familyName), normalized(base)};
    for (const char *word : {"bold", "light", "medium", "italic", "oblique", "thin", "black", "heavy", "regular"}) {
        const QString key = normalized(base);
        if (key.endsWith(QLatin1String(word)))
            keys.append(key.left(key.size() - qsizetype(std::strlen(word))));
    }
    for (const QString &key : keys) {
        for (const QString &candidate : standIns().value(key)) {
            if (const auto found = installed.family(candidate))
                return {*found, wanted.weight, wanted.italic, false};
        }
    }
    for (const QString &candidate : standIns().value(QStringLiteral("sansserif"))) {
        if (const auto found = installed.family(candidate))
            return {*found, wanted.weight, wanted.italic, false};
    }
    return {QFont().defaultFamily(), wanted.weight, wanted.italic, false};
}

} // namespace

FontChoice matchFont(const QString &postscriptName, const QString &familyName)
{
    // Asking the font database resolves through fontconfig, which costs far more than drawing
    // the text, and every text layer of every preview asks; so the installed faces are read once
    // and the answers kept until the installed fonts change.
    static std::mutex mutex;
    static std::optional<Installed> installed;
    static QHash<QString, FontChoice> answers;
    static bool watching = false;
    std::lock_guard lock(mutex);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()); !watching && app) {
        watching = true;
        QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app, [] {
            std::lock_guard relock(mutex);
            answers.clear();
            installed.reset();
        });
    }
    const QString key = postscriptName + QLatin1Char('\n') + familyName;
    if (const auto known = answers.constFind(key); known != answers.cend())
        return *known;
    if (!installed)
        installed.emplace();
    const FontChoice choice = choose(*installed, postscriptName, familyName);
    answers.insert(key, choice);
    return choice;
}

// Line metrics per em of the host platform's faces whose stand-ins set lines differently.
std::optional<LineMetrics> standInLineMetrics(const QString &postscriptName)
{
    if (postscriptName.isEmpty() || matchFont(postscriptName).exact)
        return std::nullopt;
    const QString family = normalized(postscriptParts(postscriptName).first);
    // The host sets Helvetica's lines 1.2 ems apart with the baseline 0.97 em below the line's
    // top: the space between its lines lies above the text, unlike the line gap of other faces.
    if (family == u"helvetica")
        return LineMetrics{0.97, 0.23, 0};
    return std::nullopt;
}

namespace {

// Whether the face the document names is drawn by a stand-in made to its measure: one whose
// ascender, descender and line gap are the named face's own.
bool hasMetricTwin(const QString &postscriptName)
{
    static const QHash<QString, QStringList> twins{
        {QStringLiteral("arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")}},
        {QStringLiteral("timesnewroman"), {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")}},
        {QStringLiteral("couriernew"), {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine")}},
        {QStringLiteral("calibri"), {QStringLiteral("Carlito")}},
        {QStringLiteral("cambria"), {QStringLiteral("Caladea")}}};
    const QString family = normalized(postscriptParts(postscriptName).first);
    const QString standIn = matchFont(postscriptName).family.section(QLatin1String(" ["), 0, 0);
    return twins.value(family).contains(standIn);
}

// The font's own line metrics, from its horizontal header.
LineMetrics headerMetrics(const QFont &font)
{
    // Per em, by face; reading the header opens the face, so the answers are kept.
    static std::mutex mutex;
    static QHash<QString, LineMetrics> perEm;
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    QFont unit = font;
    unit.setPixelSize(100);
    const QString key = unit.key();
    LineMetrics em;
    bool known = false;
    {
        std::lock_guard lock(mutex);
        if (const auto it = perEm.constFind(key); it != perEm.cend()) {
            em = *it;
            known = true;
        }
    }
    if (!known) {
        const QRawFont raw = QRawFont::fromFont(unit);
        const QByteArray hhea = raw.isValid() ? raw.fontTable("hhea") : QByteArray();
        const double upm = raw.isValid() ? raw.unitsPerEm() : 0;
        if (hhea.size() >= 10 && upm > 0) {
            const auto field = [&](int offset) { return qFromBigEndian<qint16>(hhea.constData() + offset) / upm; };
            em = {field(4), -field(6), std::max(0.0, field(8))};
        }
        if (!(em.ascent > 0) || em.descent < 0) {
            const QFontMetricsF metrics(unit);
            em = {metrics.ascent() / 100, metrics.descent() / 100, std::max(0.0, metrics.leading()) / 100};
        }
        std::lock_guard lock(mutex);
        perEm.insert(key, em);
    }
    return {em.ascent * size, em.descent * size, em.gap * size};
}

} // namespace

LineMetrics lineMetricsFor(const QFont &font, const QString &postscriptName)
{
    if (const auto known = standInLineMetrics(postscriptName)) {
        const double em = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
        return {known->ascent * em, known->descent * em, known->gap * em};
    }
    const LineMetrics own = headerMetrics(font);
    // A stand-in for a face not installed here, and not made to its measure, leaves the face's
    // ascender unknown. The stand-in's ascender and line gap together make the estimate: the
    // host's glyph boxes of such documents show their baselines lower than the stand-in's
    // ascender alone would place them.
    if (!postscriptName.isEmpty() && !matchFont(postscriptName).exact && !hasMetricTwin(postscriptName))
        return {own.ascent + own.gap, own.descent, 0};
    return own;
}

QFont fontFor(const QString &postscriptName, const QString &familyName, double size)
{
    const FontChoice choice = matchFont(postscriptName, familyName);
    QFont font(choice.family);
    font.setPointSizeF(size > 0 ? size : 12);
    font.setWeight(static_cast<QFont::Weight>(choice.weight));
    font.setItalic(choice.italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

} // namespace host
