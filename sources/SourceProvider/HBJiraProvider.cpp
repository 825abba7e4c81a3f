#include "sources/SourceProvider/HBJiraProvider.h"

#include "jira/JA/JMWindowController/JMWindowController.h"
#include "jira/JA/VNJiraUpload/VNJiraUpload.h"
#include "platform/FilePanels.h"
#include "platform/Log.h"
#include "sources/SourceProvider/HBFileSystemProvider.h"

using zk::platform::consoleLog;

HBJiraProvider::HBJiraProvider(QObject *parent)
    : HBSourceProvider(parent)
{
}

void HBJiraProvider::openProviderWithDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate,
                                              HBChangeUIWindowDelegate *uiWindowDelegate)
{
    HBSourceProvider::openProviderWithDelegate(delegate, uiWindowDelegate);
    const auto controller = tressok::JMWindowController::create();
    QPointer<HBJiraProvider> self(this);
    controller->run([self](const QString &path) {
        // The script hears of every run of the window: the package that arrived (the file is the
        // receiver's to delete), or no URL at all when no download was made. It opens nothing here.
        if (!self)
            return;
        self->documentProvideWithURL(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path), true);
    });
}

void HBJiraProvider::saveFileWithName(const QString &name, const QString &tempPath,
                                      const std::weak_ptr<HBSourceUploaderProtocol> &delegate,
                                      HBChangeUIWindowDelegate *uiWindowDelegate)
{
    HBSourceProvider::saveFileWithName(name, tempPath, delegate, uiWindowDelegate);
    QWidget *window = currentWindow();
    if (!window) {
        consoleLog(QStringLiteral("HBJiraProvider Error becouse currentWindow nil"));
        return;
    }
    // The client's delegate slot and the sheet on screen keep the controller alive.
    tressok::VNJiraUpload::initWithName(attachmentNameForTitle(name), tempPath)->beginSheet(window);
}

QString HBJiraProvider::attachmentNameForTitle(const QString &title)
{
    return zk::platform::pathWithRequiredSuffix(title, QString::fromUtf16(kVornicFileExtension));
}
