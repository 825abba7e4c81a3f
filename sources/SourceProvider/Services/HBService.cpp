/*
 * Gives HBService its defaults and its shared helpers. By default prepareThenHandler runs the
 * handler at once, sign-in answers with an error, and the Dropbox-only cancels do nothing. The
 * static helpers choose where a download lands, what name an upload gets, and bring the
 * application's windows forward.
 */
#include "sources/SourceProvider/Services/HBService.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include "platform/Log.h"
#include "platform/PrivateTemp.h"

using zk::platform::consoleLog;

HBService::HBService(std::shared_ptr<HBRequest> request)
    : m_hbRequest(std::move(request))
{
}

HBService::~HBService() = default;

void HBService::prepareThenHandler(std::function<void()> handler)
{
    if (handler)
        handler();
}

void HBService::runSigninThenHandler(HBErrorHandler handler)
{
    // The error is delivered synchronously, inside the call, with domain "Auth Error" and code
    // 106.
    if (handler)
        handler(HBError{QStringLiteral("Auth Error"), 106, QStringLiteral("This cloud offers no sign-in.")});
}

void HBService::runSigninThenHandlerWithMainViewContoller(HBErrorHandler handler, QWidget *)
{
    runSigninThenHandler(std::move(handler));
}

void HBService::cancelFetchUserData()
{
}

void HBService::cancelFetchSharedFiles()
{
}

QUrl HBService::_generateDestinationURLfor(const QString &name)
{
    const zk::platform::FolderResult folder = zk::platform::privateFolder(QString::fromUtf16(kPrefixDirectoryHB));
    // A failure is only logged; the path below still falls back to a folder under the private
    // temporary root.
    if (!folder.ok())
        consoleLog(QStringLiteral("createDirectoryAtPath error : %1").arg(folder.error));

    // Names come from the cloud: one that could climb out of the folder or name a subfolder is
    // turned into a plain file name first.
    QString fileName = name;
    // Only a name isPlainFileName rejects is rewritten. For example "../x" becomes ".._x", ""
    // becomes "_" and ".." becomes "_..".
    if (!zk::platform::isPlainFileName(fileName)) {
        for (QChar &c : fileName) {
            if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
                c = QLatin1Char('_');
        }
        if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
            fileName = QStringLiteral("_") + fileName;
    }
    // The fallback path is built but not created here.
    const QString base = folder.ok() ? folder.path : zk::platform::privateTempRoot().path + QLatin1Char('/') +
                                                         QString::fromUtf16(kPrefixDirectoryHB);
    return QUrl::fromLocalFile(QDir(base).filePath(fileName));
}

QString HBService::uploadNameFor(const QString &fileName)
{
    // hbHasVornicExtension decides, so "a.vornic" is kept as it is and "a.zip" becomes
    // "a.zip.vornic".
    if (hbHasVornicExtension(fileName))
        return fileName;
    return fileName + QLatin1Char('.') + QString::fromUtf16(kHBVornicFileExtension);
}

void HBService::activateApplication(QWidget *preferred)
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // Every visible top-level window is raised, but only one is activated below.
        if (window->isVisible())
            window->raise();
    }
    // With no preferred window and no active modal widget, nothing is activated.
    if (QWidget *window = preferred ? preferred : QApplication::activeModalWidget())
        window->activateWindow();
}
