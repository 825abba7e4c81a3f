#pragma once
// Export requests of the host, and the scratch document's rendering of them.
//
// The export asks the class named "MSExportRequest" for the requests of a layer
// (`exportRequestsFromExportableLayer:`, a list whose last element it uses), sets a request's
// "scale" (`setScale:`), reads its "rect", and has a document draw it into a PNG file
// (`saveArtboardOrSlice:toFile:` with the request and the path). Those messages are registered
// with the object model when this library is loaded.
#include <QString>

#include "host/Object.h"

namespace host {

// The class object of a host class, which receives the class's own messages (an object of the
// class "<name> class"); nothing when no class of that name exists.
ObjectPtr classNamed(const QString &name);

// The request `exportRequestsFromExportableLayer:` makes for a layer: scale 1, "rect" read from
// the layer whenever asked. Nothing for something that is not a layer.
ObjectPtr makeExportRequest(const ObjectPtr &layer);

// Draws the request's layer over its "rect" at its "scale" and writes the PNG to the path; the
// masters of symbol instances come from the document data. Returns false with the reason in
// *error; the path then holds what it held before.
bool saveExportRequest(const ObjectPtr &request, const QString &path, const ObjectPtr &documentData,
                       QString *error = nullptr);

// Defines the messages above on the host classes; safe to call more than once.
void registerRenderingMessages();

} // namespace host
