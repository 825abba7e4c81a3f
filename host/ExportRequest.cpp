/*
 * Adds the rendering messages the export sends to host objects. They are a metaclass method making
 * a PNG export request for a layer, a "rect" measured when asked, and two MSDocument methods that
 * store the document data and render a request to a file. Registration runs once, started by a
 * namespace-scope initialiser when the library loads. saveExportRequest reads the request's layer,
 * rect and scale and draws through a Renderer that resolves symbols from the document data.
 */
#include "host/ExportRequest.h"

#include "host/Renderer.h"

#include <mutex>

namespace host {

namespace {

QString metaclassName(const QString &name)
{
    // "MSExportRequest" becomes "MSExportRequest class", the class that holds the class-level
    // messages.
    return name + QStringLiteral(" class");
}

const QString &requestClass()
{
    // A function-local static exists on first use, so the initialiser of registered below can use
    // it without depending on the order of namespace-scope initialisation.
    static const QString name = QStringLiteral("MSExportRequest");
    return name;
}

// The messages exist as soon as the library is loaded, like the host's own classes.
[[maybe_unused]] const bool registered = (registerRenderingMessages(), true);

} // namespace

ObjectPtr classNamed(const QString &name)
{
    // Empty or unregistered names give nullptr; a known name gives a new metaclass object on each
    // call.
    if (name.isEmpty() || !ClassRegistry::isKnown(name))
        return nullptr;
    return Object::create(metaclassName(name));
}

ObjectPtr makeExportRequest(const ObjectPtr &layer)
{
    // Anything that is not a layer gives nullptr, which the metaclass method turns into an empty
    // list.
    if (!layer || !layer->isKindOfClass(QStringLiteral("MSLayer")))
        return nullptr;
    // No "rect" is stored; it comes from the "rect" method registered below, with scale 1 and
    // format png as defaults.
    return makeObject(requestClass(), {{QStringLiteral("scale"), 1.0},
                                       {QStringLiteral("name"), layer->valueForKey(QStringLiteral("name"))},
                                       {QStringLiteral("format"), QStringLiteral("png")},
                                       {QStringLiteral("rootLayer"), layer}});
}

bool saveExportRequest(const ObjectPtr &request, const QString &path, const ObjectPtr &documentData, QString *error)
{
    const ObjectPtr layer = request ? request->valueForKey(QStringLiteral("rootLayer")).toObject() : nullptr;
    if (!layer) {
        if (error)
            *error = QStringLiteral("The export request names no layer.");
        return false;
    }
    // A scale that is not a number falls back to 1.
    const Value scale = request->valueForKey(QStringLiteral("scale"));
    const Rect rect = request->valueForKey(QStringLiteral("rect")).toRect();
    const Renderer renderer(symbolResolverFor(documentData));
    return renderer.renderToPng(layer, rect, scale.isNumber() ? scale.toDouble() : 1.0, path, error);
}

void registerRenderingMessages()
{
    // call_once makes the call from the static initialiser and any later calls define everything
    // only once.
    static std::once_flag once;
    std::call_once(once, [] {
        // The metaclass is defined as a separate class with "NSObject" as its base, so its methods
        // live apart from the instance methods.
        ClassRegistry::defineClass(requestClass(), QStringLiteral("NSObject"));
        ClassRegistry::defineClass(metaclassName(requestClass()), QStringLiteral("NSObject"));
        ClassRegistry::defineClass(QStringLiteral("MSDocument"), QStringLiteral("NSObject"));

        ClassRegistry::defineMethod(metaclassName(requestClass()), QStringLiteral("exportRequestsFromExportableLayer:"),
                                    [](Object &, const List &args) -> Value {
                                        List requests;
                                        // A missing or non-layer argument gives an empty list
                                        // rather than none.
                                        if (ObjectPtr request = makeExportRequest(args.empty() ? nullptr : args.front().toObject()))
                                            requests.emplace_back(std::move(request));
                                        return requests;
                                    });
        // The area is measured when asked, so it follows shadows switched off after the request
        // was made.
        ClassRegistry::defineMethod(requestClass(), QStringLiteral("rect"), [](Object &self, const List &) -> Value {
            return Renderer().coveredRect(self.valueForKey(QStringLiteral("rootLayer")).toObject());
        });
        ClassRegistry::defineMethod(QStringLiteral("MSDocument"), QStringLiteral("setDocumentData:"),
                                    [](Object &self, const List &args) -> Value {
                                        // With no argument the document data is set to none.
                                        self.setValue(QStringLiteral("documentData"), args.empty() ? Value() : args.front());
                                        return {};
                                    });
        // Writes the PNG before it returns; answers true when it did, otherwise the reason (a
        // text), so the caller can tell the user why an image is missing.
        ClassRegistry::defineMethod(
            QStringLiteral("MSDocument"), QStringLiteral("saveArtboardOrSlice:toFile:"), [](Object &self, const List &args) -> Value {
                // Failure is answered with a text, never false, so callers recognise success only
                // by true.
                if (args.size() < 2)
                    return QStringLiteral("The export request or its path is missing.");
                QString error;
                if (saveExportRequest(args[0].toObject(), args[1].toString(),
                                      self.valueForKey(QStringLiteral("documentData")).toObject(), &error))
                    return true;
                // This fallback is used when the renderer failed without giving a reason.
                return error.isEmpty() ? QStringLiteral("The image could not be drawn.") : error;
            });
    });
}

} // namespace host
