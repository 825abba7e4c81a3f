// zk-lifetime-child SCENARIO: plays a host application that quits while one of the system's
// windows is up. It opens the window flow the scenario names, waits until the flow has reached its
// middle, quits the application there and then ends as a host does: its document window goes,
// then the application object. It returns 0; a crash or a hang at the end is what the test looks
// for. Everything it keeps (settings, keychain, scratch folders) lies in a folder of its own.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <memory>

#include "export/ZKParsingController/ZKParsingController.h"
#include "host/DocumentLoader.h"
#include "host/DocumentWindow.h"
#include "platform/Browser.h"
#include "platform/Keychain.h"
#include "platform/PrivateTemp.h"
#include "platform/Settings.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "sources/SourceProvider/Services/HBServiceManager.h"
#include "tests/sources/CloudUIFixture.h"
#include "tests/support/JiraServer.h"
#include "tests/support/TestSupport.h"

namespace {

class QuietDelegate final : public HBSourceProviderProtocol {};

// A top-level window with that object name is on screen.
QDialog *visibleWindow(const char *name)
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        if (widget->objectName() == QLatin1String(name) && widget->isVisible())
            return qobject_cast<QDialog *>(widget);
    }
    return nullptr;
}

// Polls until `ready` holds, then runs `then` once (by default: quit the application).
void when(std::function<bool()> ready, std::function<void()> then = [] { QApplication::exit(0); })
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, ready = std::move(ready), then = std::move(then)] {
        if (!ready())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start();
}

HBMainWC *chooser()
{
    return HBController::sharedInstance().mainWC();
}

bool chooserShown()
{
    return chooser() && chooser()->window() && chooser()->window()->isVisible();
}

// A cloud service that is signed in and whose listing never ends.
std::shared_ptr<HBService> pendingCloud(const std::shared_ptr<HBRequest> &request)
{
    return std::make_shared<cloudui::FakeCloudService>(request);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QTemporaryDir root;
    if (!root.isValid())
        return 3;
    zk::test::isolatePlatform(root.path());

    auto delegate = std::make_shared<QuietDelegate>();
    HBController::sharedInstance().setProviderDelegate(delegate);
    const QString package = root.path() + QStringLiteral("/package");
    QFile file(package);
    if (!file.open(QIODevice::WriteOnly) || file.write("PK\x03\x04 package") < 0)
        return 3;
    file.close();

    // The host's document window; the host deletes it before the application goes.
    auto document = std::make_unique<host::DocumentWindow>(host::ObjectPtr(), QStringLiteral("Document"));
    document->show();
    zk::test::JiraServer jira;
    bool browsed = false;

    const auto open = [] { QTimer::singleShot(0, qApp, [] { HBController::sharedInstance().openProvider(); }); };
    const auto save = [&] {
        QTimer::singleShot(0, qApp, [&] { HBController::sharedInstance().saveFileWithName(QStringLiteral("Project"), package, document.get()); });
    };
    const auto press = [](void (HBMainWC::*action)()) { when(chooserShown, [action] { (chooser()->*action)(); }); };

    if (scenario == QLatin1String("open-chooser")) {
        open();
        when(chooserShown);
    } else if (scenario == QLatin1String("save-chooser")) {
        save();
        when(chooserShown);
    } else if (scenario == QLatin1String("jira-download")) {
        open();
        press(&HBMainWC::actionJira);
        when([] { return visibleWindow("JMWindowController"); });
    } else if (scenario == QLatin1String("jira-download-closed")) {
        // The download window hides and the application quits before the event loop runs again.
        open();
        press(&HBMainWC::actionJira);
        when([] { return visibleWindow("JMWindowController"); }, [] {
            visibleWindow("JMWindowController")->reject();
            QApplication::exit(0);
        });
    } else if (scenario == QLatin1String("jira-upload")) {
        save();
        press(&HBMainWC::actionJira);
        when([] { return visibleWindow("VNJiraUpload"); });
    } else if (scenario == QLatin1String("jira-upload-checking-session")) {
        // The sheet is up and its session check is still out at the server.
        if (!jira.start())
            return 3;
        jira.stallNext(QStringLiteral("/rest/auth/1/session"), 10);
        zk::platform::standardSettings()->setValue(QStringLiteral("kClearCach0"), true);
        zk::platform::standardSettings()->setValue(QStringLiteral("jiraUrl"), jira.baseUrl());
        save();
        press(&HBMainWC::actionJira);
        when([&] { return visibleWindow("VNJiraUpload") && !jira.requestsTo(QStringLiteral("/rest/auth/1/session")).isEmpty(); });
    } else if (scenario == QLatin1String("cloud-open") || scenario == QLatin1String("cloud-save")) {
        HBServiceManager::setServiceFactory(pendingCloud);
        scenario == QLatin1String("cloud-open") ? open() : save();
        press(&HBMainWC::actionDropbox);
        when([] { return chooserShown() && chooser()->state() == 1 && chooser()->cloudVC()->isVisible(); });
    } else if (scenario == QLatin1String("cloud-signing-in")) {
        // The Dropbox sign-in waits for the browser's redirect.
        zk::platform::setBrowserOpener([&browsed](const QUrl &) { return browsed = true; });
        save();
        press(&HBMainWC::actionDropbox);
        when([&browsed] { return browsed; });
    } else if (scenario == QLatin1String("export-running")) {
        const host::DocumentLoadResult loaded =
            host::loadDocument(zk::test::fixturePath(QStringLiteral("sketch/ref59-symbol-overrides.sketch")));
        if (!loaded.ok())
            return 3;
        document = std::make_unique<host::DocumentWindow>(loaded.document, QStringLiteral("Symbols"));
        document->show();
        host::Dictionary context{{host::key(QStringLiteral("document")), loaded.document}};
        host::Dictionary data{{host::key(QStringLiteral("context")), context},
                              {host::key(QStringLiteral("title")), QStringLiteral("Symbols")}};
        host::Dictionary manifest{{host::key(QStringLiteral("name")), QStringLiteral("Zakrel")},
                                  {host::key(QStringLiteral("version")), QStringLiteral("1.0.0")}};
        QTimer::singleShot(0, qApp, [data, manifest] { zk::ZKParsingController::sharedInstance().beginParsingWith(data, manifest); });
        // Mostly the stages are still running then; on a busy machine the save window may be up.
        when([] { return !zk::ZKParsingController::sharedInstance().documents().empty(); });
    } else {
        std::fprintf(stderr, "zk-lifetime-child: unknown scenario '%s'\n", qPrintable(scenario));
        return 2;
    }

    const int status = QApplication::exec();
    document.reset();
    HBServiceManager::setServiceFactory({});
    zk::platform::setBrowserOpener({});
    zk::platform::setStandardSettings(nullptr);
    zk::platform::setCurrentSecretStore(nullptr);
    return status;
}
