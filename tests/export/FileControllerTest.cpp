// The export's window controller that knows a document window and a run without owning them.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include "export/TObjcLog/TObjLog.h"
#include "export/ZKDocument/ZKDocument.h"
#include "export/ZKFileController/ZKFileController.h"
#include "host/Object.h"

using namespace zk;

namespace {

// A run of an empty document; the logger gets its settings back afterwards.
class RunGuard {
public:
    RunGuard()
    {
        host::Dictionary context{{host::key(QStringLiteral("document")), host::makeObject(QStringLiteral("MSDocument"))}};
        host::Dictionary data{{host::key(QStringLiteral("context")), context}};
        run = ZKDocument::initWithWorkDirectory(m_work.path(), data, host::Dictionary{});
    }
    ~RunGuard() { TObjLog::shared().setLogFilePath(m_previousLogPath); }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;

    std::shared_ptr<ZKDocument> run;

private:
    QString m_previousLogPath = TObjLog::shared().logFilePath();
    QTemporaryDir m_work;
};

} // namespace

TEST(FileController, KnowsItsParentWindowAndRunWithoutKeepingThem)
{
    RunGuard guard;
    auto parent = std::make_unique<QWidget>();
    ZKFileController controller(parent.get(), guard.run);
    EXPECT_EQ(controller.parentWindow(), parent.get());
    EXPECT_EQ(controller.zkDocument(), guard.run);
    EXPECT_FALSE(controller.isWindowLoaded());
    QDialog *window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("ZKFileController"));
    EXPECT_EQ(controller.window(), window); // built once

    // The document window closes and the run ends: the controller finds both gone, and keeps its
    // own window.
    const std::weak_ptr<ZKDocument> weakRun = guard.run;
    parent.reset();
    guard.run.reset();
    EXPECT_EQ(controller.parentWindow(), nullptr);
    EXPECT_EQ(controller.zkDocument(), nullptr);
    EXPECT_TRUE(weakRun.expired());
    EXPECT_TRUE(controller.isWindowLoaded());
}

TEST(FileController, ItsWindowGoesWithItAndIsBuiltAgainWhenSomeoneElseDestroyedIt)
{
    QPointer<QDialog> window;
    {
        ZKFileController controller;
        window = controller.window();
        delete window.data(); // destroyed behind the controller's back
        EXPECT_FALSE(controller.isWindowLoaded());
        window = controller.window();
        ASSERT_NE(window, nullptr);
    }
    EXPECT_TRUE(window.isNull()); // the controller took its window along
}
