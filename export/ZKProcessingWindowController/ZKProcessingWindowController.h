#pragma once
// The sheet shown on the document window while an export runs: the run's progress as a
// percentage in a label and a bar, and a Cancel button that stops the run. The run writes the
// percentage from any thread; the sheet reads it on the main thread ten times a second.
//
// Lifetime (the rules are in platform/WindowOwnership.h): the run owns the controller, and the
// controller its window until the window begins as a sheet; from then the document window is its
// Qt parent as well, and whichever goes first takes the sheet along. The controller holds the
// window through a QPointer, and its ticks are tied to the controller, so neither outlives it.
#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <atomic>

namespace zk {

class ZKProcessingWindowController : public QObject {
    Q_OBJECT
public:
    explicit ZKProcessingWindowController(QObject *parent = nullptr);
    ~ZKProcessingWindowController() override;

    // The sheet's window, built on first use.
    QDialog *window();
    // Shows the window as a sheet on the document window: window-modal, over it, returning at
    // once. Without a document window nothing is shown.
    void beginSheet(QWidget *documentWindow);

    // The run's progress, 0 to 100; any thread.
    void setPercent(long percent);
    long percent() const { return m_percent.load(); }

    // Starts the poll: a tick every 0.1 s on the main thread while running.
    void start();
    void stop();
    // Ends the sheet (always a little later, on the main thread) and stops the poll at once.
    void close();
    // Cancel: closes the sheet and sets the export's abort flag.
    void cancelAction();
    // Sets the caption on the main thread.
    void setTypeProcess(const QString &text);

    bool isRun() const { return m_isRun.load(); }

    // A running flag, a status text and a timer of the sheet's own: nothing in the export uses
    // them. The timer is held without ownership.
    bool isRunning() const { return m_isRunning.load(); }
    void setIsRunning(bool isRunning) { m_isRunning = isRunning; }
    const QString &status() const { return m_status; }
    void setStatus(const QString &status) { m_status = status; }
    QTimer *timer() const { return m_timer; }
    void setTimer(QTimer *timer) { m_timer = timer; }

    // The window's parts (null until the window is built).
    QWidget *backGround() const { return m_backGround; }
    QProgressBar *progressBar() const { return m_progressBar; }
    QPushButton *buttonCancel() const { return m_buttonCancel; }
    QLabel *labelTypeProcess() const { return m_labelTypeProcess; }
    QLabel *labelStatusProcess() const { return m_labelStatusProcess; }

private:
    void loadWindow();
    void windowDidLoad();
    void performStatus();
    void setStatus();
    void setStep();
    void setProggress(qint16 value);
    void endSheet();

    std::atomic<long> m_percent{0};
    std::atomic<bool> m_isRun{false};
    std::atomic<bool> m_isRunning{false};
    QString m_status;
    QPointer<QTimer> m_timer;
    bool m_isSheet = false;
    QPointer<QDialog> m_window;
    QPointer<QWidget> m_backGround;
    QPointer<QProgressBar> m_progressBar;
    QPointer<QPushButton> m_buttonCancel;
    QPointer<QLabel> m_labelTypeProcess;
    QPointer<QLabel> m_labelStatusProcess;
};

} // namespace zk
