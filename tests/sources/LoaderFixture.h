#pragma once
// Shared pieces of the loader tests: recording delegates, a temporary package, a document window
// to carry the save sheet, and waiting for the event loop the way a user waits for the screen.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "platform/BackgroundPool.h"
#include "platform/FilePanels.h"
#include "platform/Log.h"
#include "platform/PrivateTemp.h"
#include "sources/HBController.h"
#include "sources/HBMainWC.h"
#include "sources/HBSourceProtocols.h"
#include "tests/support/TestSupport.h"

namespace loadertest {

using zk::test::waitUntil;

struct DelegateMessage {
    QString selector;
    QUrl url;
    bool flag = false;
    bool operator==(const DelegateMessage &) const = default;
};

inline void PrintTo(const DelegateMessage &m, std::ostream *os)
{
    *os << m.selector.toStdString() << "(" << m.url.toString().toStdString() << ", " << m.flag << ")";
}

// The script's open-results delegate: answers both messages and records them in order.
class RecordingProviderDelegate : public HBSourceProviderProtocol {
public:
    bool addDocumentWith(const QUrl &url, bool needDeleteAfterUse) override
    {
        messages.append({QStringLiteral("addDocumentWith:andNeedDeleteAfterUse:"), url, needDeleteAfterUse});
        return true;
    }
    bool openDocumentWith(const QUrl &url) override
    {
        messages.append({QStringLiteral("openDocumentWith:"), url, false});
        return true;
    }
    QList<DelegateMessage> messages;
};

// A delegate that answers only the open message.
class OpenOnlyDelegate : public HBSourceProviderProtocol {
public:
    bool openDocumentWith(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

class RecordingUploaderDelegate : public HBSourceUploaderProtocol {};

// A fresh folder and package per test, a shown document window, a capture of the console and a
// scripted answerer for the panels; the loader's delegates are cleared before and after.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        HBController::sharedInstance().setProviderDelegate({});
        HBController::sharedInstance().setUploaderDelegate({});
        document.setWindowTitle(QStringLiteral("Document"));
        document.setGeometry(100, 120, 900, 640);
        document.show();
        packagePath = dir.filePath(QStringLiteral("package"));
        packageBytes = QByteArray("PK\x03\x04 project package ").repeated(1000);
        QFile package(packagePath);
        ASSERT_TRUE(package.open(QIODevice::WriteOnly));
        package.write(packageBytes);
    }

    void TearDown() override
    {
        // Nothing of one test may stay on screen for the next.
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isVisible())
                dialog->reject();
        }
        zk::platform::backgroundPool().waitForDone();
        waitUntil([] { return visibleMainWindows().isEmpty(); }, 2000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HBController::sharedInstance().setProviderDelegate({});
        HBController::sharedInstance().setUploaderDelegate({});
    }

    static QList<QDialog *> visibleMainWindows()
    {
        QList<QDialog *> result;
        const QWidgetList windows = QApplication::allWidgets();
        for (QWidget *widget : windows) {
            if (widget->objectName() == QLatin1String("HBMainWC") && widget->isVisible())
                result.append(static_cast<QDialog *>(widget));
        }
        return result;
    }

    // The visible message box of a window with that object name, if any.
    static QMessageBox *visibleAlert(QWidget *window, const QString &name)
    {
        if (!window)
            return nullptr;
        auto *box = window->findChild<QMessageBox *>(name);
        return box && box->isVisible() ? box : nullptr;
    }

    bool packageExists() const { return QFile::exists(packagePath); }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Starts a save as the export core does and returns the new window's controller.
    HBMainWC *beginSave(const QString &name = QStringLiteral("Landing Page"))
    {
        HBController::sharedInstance().saveFileWithName(name, packagePath, &document);
        return HBController::sharedInstance().mainWC();
    }

    // Runs openProvider while `inside` acts in its modal loop; a watchdog ends a loop that hangs.
    static void runOpen(const std::function<void(HBMainWC *)> &inside)
    {
        QTimer::singleShot(0, qApp, [inside] { inside(HBController::sharedInstance().mainWC()); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "the open window's modal run did not end";
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            for (QDialog *window : visibleMainWindows())
                window->reject();
        });
        watchdog.start(8000);
        HBController::sharedInstance().openProvider();
    }

    QTemporaryDir dir{zk::platform::privateFolder(QStringLiteral("com.zakrel.tests.loader")).path +
                      QStringLiteral("/XXXXXX")};
    QWidget document;
    QString packagePath;
    QByteArray packageBytes;
    zk::platform::ScopedLogCapture log;
    std::shared_ptr<zk::platform::ScriptedFilePanelAnswerer> panels =
        std::make_shared<zk::platform::ScriptedFilePanelAnswerer>();
    zk::platform::ScopedFilePanelAnswerer panelScope{panels};
};

} // namespace loadertest
