/*
 * Drives the processing window controller and its dialog on a live event loop: its look, the pace
 * at which its label and bar follow the percentage, cancelling by button or Escape, and a run with
 * no document window. setPercent stores a value, written from other threads in these tests, and
 * only the poll begun by start copies it to the label and the bar, one tick at a time. beginSheet
 * shows the dialog window-modal over a document window; stop ends the poll after the tick already
 * arranged, and close ends the sheet. Results that come from a tick are awaited with
 * QTest::qWaitFor or by pumping events, since nothing updates unless the event loop runs.
 */
#include <gtest/gtest.h>

#include "AbortFlagGuard.h"
#include "export/ZKLayer/ZKAbortFlag.h"
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <thread>
#include <vector>

using zk::ZKProcessingWindowController;

namespace {

// Runs the event loop for a while.
void pump(int milliseconds)
{
    // Processes events in slices of at most 10 ms with 2 ms sleeps between, until the given time
    // has passed, so queued work and poll ticks get their turn; used where time must pass rather
    // than where a condition is awaited.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QTest::qSleep(2);
    }
}

// A shown 640 x 400 widget for beginSheet to attach to; the constructor fails the test, without
// stopping it, if the window is never exposed.
struct DocumentWindow {
    QWidget widget;
    DocumentWindow()
    {
        widget.resize(640, 400);
        widget.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
};


} // namespace

TEST(ProcessingWindow, LooksAsDesigned)
{
    ZKProcessingWindowController controller;
    QDialog *window = controller.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(controller.isRun()) << "loading the window readies the poll";
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    controller.setPercent(42);
    controller.start();
    // Waits up to 2 s for a tick to copy the stored 42 into the bar, then stops the poll so the
    // screenshot is of a still window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.progressBar()->value() == 42; }, 2000));
    controller.stop();

    const QImage shot = window->grab().toImage();
    // Saved for a person to look at; only one pixel of it is checked.
    shot.save(zk::test::artefactsDir() + QStringLiteral("/processing-window.png"));
    EXPECT_EQ(shot.pixelColor(4, 4), QColor(0x0F, 0x29, 0x48)) << "the background";

    QPushButton *cancel = controller.buttonCancel();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->palette().color(QPalette::ButtonText), QColor(Qt::white));
    const std::vector<QFont> fonts{cancel->font(), controller.labelTypeProcess()->font(),
                                   controller.labelStatusProcess()->font()};
    for (const QFont &font : fonts) {
        EXPECT_EQ(font.letterSpacingType(), QFont::AbsoluteSpacing);
        // 0.8 is not a multiple of 1/64, so the check allows one step either way.
        EXPECT_NEAR(font.letterSpacing(), 0.8, 1.0 / 64) << "Qt keeps spacing in 1/64 steps";
    }
    EXPECT_EQ(controller.progressBar()->minimum(), 0);
    EXPECT_EQ(controller.progressBar()->maximum(), 100);
    window->hide();
}

TEST(ProcessingWindow, ShowsThePercentageAtThePollsPace)
{
    DocumentWindow document;
    ZKProcessingWindowController controller;
    controller.beginSheet(&document.widget);
    ASSERT_TRUE(controller.window()->isVisible());
    EXPECT_EQ(controller.window()->windowModality(), Qt::WindowModal);
    QLabel *label = controller.labelStatusProcess();

    // Set from another thread and joined, so the value is already stored when the poll starts.
    std::thread([&] { controller.setPercent(42); }).join();
    controller.start();
    QCoreApplication::processEvents();
    // One round of events right after start still shows the initial text, so the first tick comes
    // later than start.
    EXPECT_EQ(label->text(), QStringLiteral("0%")) << "nothing changes before the first tick";
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("42%"); }, 2000));
    EXPECT_EQ(controller.progressBar()->value(), 42);

    // A run that reports as fast as it can: the label still changes at most once per tick.
    std::atomic<bool> running{true};
    std::thread run([&] {
        // Values cycle from 43 to 98 and back to 43, so each write differs from the one before and
        // every tick that fires finds a new number; a write every 200 µs gives thousands of writes
        // in 0.8 s.
        for (long p = 43; running; p = p < 98 ? p + 1 : 43) {
            controller.setPercent(p);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<qint64> changes;
    QString last = label->text();
    QElapsedTimer clock;
    clock.start();
    // A busy loop that records the time of every visible change of the label for 0.8 s.
    while (clock.elapsed() < 800) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (label->text() != last) {
            last = label->text();
            changes.push_back(clock.elapsed());
        }
    }
    running = false;
    run.join();
    // Ticks are each arranged 0.1 s after the one before, so 0.8 s hold at most nine of them
    // (scheduling delays only make fewer).
    EXPECT_GE(changes.size(), 3u);
    // At least three changes in 0.8 s show the ticks keep coming while another thread writes
    // without pause.
    EXPECT_LE(changes.size(), 9u);

    // After stop, the tick already arranged refreshes once, and then nothing more.
    controller.stop();
    // Set after stop: the tick already arranged still copies 77, and after it the poll is gone, so
    // 88 never reaches the label or the bar.
    controller.setPercent(77);
    pump(300);
    EXPECT_EQ(label->text(), QStringLiteral("77%"));
    controller.setPercent(88);
    pump(300);
    EXPECT_EQ(label->text(), QStringLiteral("77%"));
    EXPECT_EQ(controller.progressBar()->value(), 77);
    controller.close();
}

TEST(ProcessingWindow, CancelEndsTheSheetOnceAndSetsTheAbortFlag)
{
    zk::test::AbortFlagGuard guard;
    DocumentWindow document;
    ZKProcessingWindowController controller;
    controller.beginSheet(&document.widget);
    controller.start();
    // Counts each time the dialog reports that it finished, to show the sheet ends only once.
    QSignalSpy ended(controller.window(), &QDialog::finished);

    // The click sets the process-wide abort flag and stops the poll at once, while the sheet
    // itself goes away a moment later.
    QTest::mouseClick(controller.buttonCancel(), Qt::LeftButton);
    EXPECT_TRUE(zk::isAbort());
    EXPECT_FALSE(controller.isRun());
    EXPECT_TRUE(controller.window()->isVisible()) << "the sheet ends a moment later, on the main queue";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.window()->isVisible(); }, 1000));
    EXPECT_EQ(ended.count(), 1);
    // The finished signal carries result code 0.
    EXPECT_EQ(ended.first().first().toInt(), 0);

    // The run's own close at its end finds no sheet.
    controller.close();
    // 100 ms of events give any second finish from close time to arrive; the count stays at one.
    pump(100);
    EXPECT_EQ(ended.count(), 1);

    // Escape on the sheet means Cancel too.
    zk::setIsAbort(false);
    // A second controller on the same document window; the flag was cleared just above, so only
    // the Escape key can set it again.
    ZKProcessingWindowController second;
    second.beginSheet(&document.widget);
    QTest::keyClick(second.window(), Qt::Key_Escape);
    EXPECT_TRUE(zk::isAbort());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !second.window()->isVisible(); }, 1000));
}

TEST(ProcessingWindow, WithoutADocumentWindowThePollRunsAndClosingDoesNothing)
{
    ZKProcessingWindowController controller;
    // With a null parent no sheet is shown, yet the poll still runs and updates the label.
    controller.beginSheet(nullptr);
    controller.setPercent(9);
    controller.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.labelStatusProcess()->text() == QStringLiteral("9%"); }, 2000));
    EXPECT_FALSE(controller.window()->isVisible());
    // close with no sheet showing still stops the poll, as isRun shows once events have been
    // pumped.
    controller.close();
    pump(150);
    EXPECT_FALSE(controller.isRun());
    EXPECT_FALSE(controller.window()->isVisible());
}
