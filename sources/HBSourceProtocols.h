#pragma once
// The plug-in script's two delegates of the project loader.
//
// Every message is optional: a delegate overrides the ones it answers and returns true from them.
// The defaults answer nothing (they return false), and the loader then logs which message the
// delegate did not answer. The loader keeps the delegates as weak references; the script keeps them
// alive for as long as results may come.
#include <QString>
#include <QUrl>
#include <QVariant>

// The open-results delegate.
class HBSourceProviderProtocol {
public:
    virtual ~HBSourceProviderProtocol() = default;

    // A project package is available at url (may be empty). needDeleteAfterUse = true: the file lies
    // in a temporary folder of the loader and is the receiver's to delete after use; false: it is
    // the user's own file.
    virtual bool addDocumentWith(const QUrl &url, bool needDeleteAfterUse);
    // Open the package at url now.
    virtual bool openDocumentWith(const QUrl &url);
    virtual bool didFailDownload(const QVariant &info);

    // How the loader names this delegate in its console lines.
    virtual QString description() const;
};

// The save delegate. A save reports nothing to its caller; these exist for the script's sake.
class HBSourceUploaderProtocol {
public:
    virtual ~HBSourceUploaderProtocol() = default;

    virtual bool didSuccessUpload(const QVariant &info);
    virtual bool didFailUpload(const QVariant &info);

    virtual QString description() const;
};

// "<ClassName: 0x...>" of an object, the way the console names objects.
QString HBObjectDescription(const void *object, const char *mangledTypeName);
