/*
 * Gives the two delegate interfaces their defaults: each message returns false, meaning not
 * answered, and description names the object by its dynamic type and address.
 */
#include "sources/HBSourceProtocols.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

bool HBSourceProviderProtocol::addDocumentWith(const QUrl &, bool)
{
    return false;
}

bool HBSourceProviderProtocol::openDocumentWith(const QUrl &)
{
    return false;
}

bool HBSourceProviderProtocol::didFailDownload(const QVariant &)
{
    return false;
}

QString HBSourceProviderProtocol::description() const
{
    // typeid of *this yields the dynamic type, so a subclass is named by its own class.
    return HBObjectDescription(this, typeid(*this).name());
}

bool HBSourceUploaderProtocol::didSuccessUpload(const QVariant &)
{
    return false;
}

bool HBSourceUploaderProtocol::didFailUpload(const QVariant &)
{
    return false;
}

QString HBSourceUploaderProtocol::description() const
{
    return HBObjectDescription(this, typeid(*this).name());
}

QString HBObjectDescription(const void *object, const char *mangledTypeName)
{
    int status = 0;
    // The demangled name is allocated with malloc; status 0 means success, and anything else falls
    // back to the mangled name.
    char *demangled = abi::__cxa_demangle(mangledTypeName, nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangledTypeName);
    // free accepts null, so this holds whether or not demangling succeeded.
    std::free(demangled);
    return QStringLiteral("<%1: 0x%2>").arg(name, QString::number(reinterpret_cast<quintptr>(object), 16));
}
