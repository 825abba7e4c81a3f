#pragma once
// The project loader's entry, one per process. The plug-in script opens a project with
// openProvider (after setting its open-results delegate); the export core hands every finished
// package to saveFileWithName, which shows the save window as a sheet on the document window.
// From that call on, the temporary package belongs to the loader.
#include <QPointer>
#include <QString>

#include <memory>

#include "sources/HBSourceProtocols.h"

class HBMainWC;
class QWidget;

class HBController {
public:
    static HBController &sharedInstance();

    // Weak: the script keeps its delegates alive for as long as results may come.
    std::shared_ptr<HBSourceProviderProtocol> providerDelegate() const { return m_providerDelegate.lock(); }
    void setProviderDelegate(const std::weak_ptr<HBSourceProviderProtocol> &delegate) { m_providerDelegate = delegate; }
    std::shared_ptr<HBSourceUploaderProtocol> uploaderDelegate() const { return m_uploaderDelegate.lock(); }
    void setUploaderDelegate(const std::weak_ptr<HBSourceUploaderProtocol> &delegate) { m_uploaderDelegate = delegate; }

    // Shows the source chooser in open mode, application-modal; returns when its window has closed.
    // Shows nothing without an open-results delegate or while another window runs modally.
    void openProvider();

    // Shows the source chooser in save mode as a sheet on parentWindow and returns at once. Without a
    // name, a path or a parent window nothing is shown and the package stays where it is.
    void saveFileWithName(const QString &name, const QString &tempPath, QWidget *parentWindow);

    // Makes the window controller of one call (0 = open, 1 = save).
    void initializeWC(quint64 loadType);

    // The window controller of the latest call; null once its window has closed.
    HBMainWC *mainWC() const { return m_mainWC.data(); }

private:
    HBController() = default;
    static HBController *initUniqueInstance();

    QPointer<HBMainWC> m_mainWC;
    std::weak_ptr<HBSourceProviderProtocol> m_providerDelegate;
    std::weak_ptr<HBSourceUploaderProtocol> m_uploaderDelegate;
};
