/*
 * Builds and drives the export's progress sheet: a dialog with a caption, a 0 to 100 bar, a
 * percentage label and a Cancel button. window() makes the dialog on first use by running
 * loadWindow and then windowDidLoad, and beginSheet attaches it window-modally to the document
 * window. Progress arrives from any thread through the atomic m_percent. start() runs a
 * single-shot timer on this object that re-arms itself and copies the value into the label and bar
 * through queued calls. close and cancelAction stop the poll at once and end the sheet on a later
 * turn of the event loop; cancel also raises the export's abort flag.
 */
#include "export/ZKProcessingWindowController/ZKProcessingWindowController.h"

#include "export/AppKitHelpers/NSButtonLabelColor.h"
#include "export/AppKitHelpers/NSColorHex.h"
#include "export/ZKLayer/ZKAbortFlag.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace zk {

namespace {

// Delay between poll ticks; 100 ms gives ten display updates a second.
constexpr int kPollIntervalMs = 100;

// The sheet's window. Escape and the window's close box mean Cancel, so the window never
// disappears while the run goes on.
class ProcessingSheet : public QDialog {
public:
    std::function<void()> onCancel;

    // Overrides reject without calling QDialog::reject, so Escape and the close box do not hide
    // the dialog themselves but go through the controller's cancel path.
    void reject() override
    {
        if (onCancel)
            onCancel();
    }
};

// Sets both WindowText, which labels paint with, and Text, so the color holds whichever role the
// widget uses for its text.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

} // namespace

ZKProcessingWindowController::ZKProcessingWindowController(QObject *parent)
    : QObject(parent)
{
}

ZKProcessingWindowController::~ZKProcessingWindowController()
{
    // Stops the poll before teardown. Deleting through the QPointer does nothing when the document
    // window, as the sheet's parent, has already destroyed the dialog.
    m_isRun = false;
    delete m_window.data();
}

QDialog *ZKProcessingWindowController::window()
{
    // Building also runs windowDidLoad, which sets m_isRun, so the flag is true as soon as the
    // window exists, even before start().
    if (!m_window) {
        loadWindow();
        windowDidLoad();
    }
    return m_window;
}

void ZKProcessingWindowController::loadWindow()
{
    auto *sheet = new ProcessingSheet;
    sheet->onCancel = [this] { cancelAction(); };
    sheet->setWindowTitle(QStringLiteral("Export"));
    sheet->setFixedSize(420, 150);

    auto *outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    m_backGround = new QWidget(sheet);
    m_backGround->setObjectName(QStringLiteral("backGround"));
    outer->addWidget(m_backGround);

    auto *layout = new QVBoxLayout(m_backGround);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(10);

    m_labelTypeProcess = new QLabel(QStringLiteral("Exporting the document"), m_backGround);
    m_labelTypeProcess->setObjectName(QStringLiteral("labelTypeProcess"));
    QFont captionFont = m_labelTypeProcess->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() + 2);
    captionFont.setBold(true);
    m_labelTypeProcess->setFont(captionFont);
    layout->addWidget(m_labelTypeProcess);

    auto *progressRow = new QHBoxLayout;
    m_progressBar = new QProgressBar(m_backGround);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(8);
    progressRow->addWidget(m_progressBar, 1);
    m_labelStatusProcess = new QLabel(QStringLiteral("0%"), m_backGround);
    m_labelStatusProcess->setObjectName(QStringLiteral("labelStatusProcess"));
    m_labelStatusProcess->setMinimumWidth(44);
    m_labelStatusProcess->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progressRow->addWidget(m_labelStatusProcess);
    layout->addLayout(progressRow);
    layout->addStretch(1);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    m_buttonCancel = new QPushButton(QStringLiteral("Cancel"), m_backGround);
    m_buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    m_buttonCancel->setAutoDefault(false);
    m_buttonCancel->setMinimumWidth(96);
    buttonRow->addWidget(m_buttonCancel);
    layout->addLayout(buttonRow);
    connect(m_buttonCancel, &QPushButton::clicked, this, [this] { cancelAction(); });

    m_window = sheet;
}

void ZKProcessingWindowController::windowDidLoad()
{
    m_isRun = true;
    const QColor background = qColorFromHex(QStringLiteral("0F2948"));
    m_backGround->setAutoFillBackground(true);
    QPalette palette = m_backGround->palette();
    palette.setColor(QPalette::Window, background);
    m_backGround->setPalette(palette);
    // Light text on the dark background; the button a shade lighter than it.
    setTextColor(m_labelTypeProcess, Qt::white);
    setTextColor(m_labelStatusProcess, Qt::white);
    QPalette buttonPalette = m_buttonCancel->palette();
    // lighter(160) brightens the background to 160 percent and lighter(170) a little more for the
    // bar's track, so each part stands out from the panel while the filled part is white.
    buttonPalette.setColor(QPalette::Button, background.lighter(160));
    m_buttonCancel->setPalette(buttonPalette);
    QPalette barPalette = m_progressBar->palette();
    barPalette.setColor(QPalette::Base, background.lighter(170));
    barPalette.setColor(QPalette::Window, background.lighter(170));
    barPalette.setColor(QPalette::Highlight, Qt::white);
    m_progressBar->setPalette(barPalette);

    setupWithNormalTextColor(m_buttonCancel, QStringLiteral("FFFFFF"), true);
    setupSpacing(m_buttonCancel, 0.8);
    setupSpacing(m_labelTypeProcess, 0.8);
    setupSpacing(m_labelStatusProcess, 0.8);
}

void ZKProcessingWindowController::beginSheet(QWidget *documentWindow)
{
    QDialog *sheet = window();
    if (!documentWindow)
        return;
    // setParent with flags replaces the existing flags, so Qt::Dialog is added again to keep the
    // sheet a separate window while it becomes a child of the document's top-level window.
    sheet->setParent(documentWindow->window(), sheet->windowFlags() | Qt::Dialog | Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    // endSheet acts only when this is set, so close never dismisses a window that was never
    // attached.
    m_isSheet = true;
    // open() shows the dialog window-modally and returns immediately, unlike exec(), so the main
    // thread keeps serving the poll ticks.
    sheet->open();
}

void ZKProcessingWindowController::setPercent(long percent)
{
    // Only stores the value; the label and bar pick it up on the next tick, within about 100 ms.
    m_percent = percent;
}

void ZKProcessingWindowController::start()
{
    m_isRun = true;
    // performStatus returns at once while the flag is false, so the flag is set before the first
    // tick is scheduled.
    performStatus();
}

void ZKProcessingWindowController::stop()
{
    m_isRun = false;
}

void ZKProcessingWindowController::close()
{
    // Queued so that the sheet is never ended inside the caller's own stack, such as the button's
    // clicked handler. m_isRun is cleared right away so that no later tick re-arms.
    QMetaObject::invokeMethod(this, [this] { endSheet(); }, Qt::QueuedConnection);
    m_isRun = false;
}

void ZKProcessingWindowController::cancelAction()
{
    // The sheet's dismissal is queued before the abort flag is raised.
    close();
    setIsAbort(true);
}

void ZKProcessingWindowController::setTypeProcess(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // window() builds the sheet if it does not exist yet, so a caption set before
            // beginSheet is not lost.
            if (window() && m_labelTypeProcess)
                m_labelTypeProcess->setText(text);
        },
        Qt::QueuedConnection);
}

// Each tick arranges the next one, so ticks never come closer than the interval; the tick that
// finds the poll stopped still refreshes the display once.
void ZKProcessingWindowController::performStatus()
{
    if (!m_isRun)
        return;
    QTimer::singleShot(kPollIntervalMs, this, [this] {
        // Re-arming comes before the updates, so the tick that finds m_isRun false still runs both
        // updates but schedules nothing more.
        performStatus();
        setStatus();
        setStep();
    });
}

void ZKProcessingWindowController::setStatus()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_labelStatusProcess)
                m_labelStatusProcess->setText(QString::number(m_percent.load()) + QLatin1Char('%'));
        },
        Qt::QueuedConnection);
}

void ZKProcessingWindowController::setStep()
{
    QMetaObject::invokeMethod(this, [this] { setProggress(static_cast<qint16>(m_percent.load())); }, Qt::QueuedConnection);
}

void ZKProcessingWindowController::setProggress(qint16 value)
{
    if (m_progressBar)
        m_progressBar->setValue(value);
}

void ZKProcessingWindowController::endSheet()
{
    if (!m_isSheet || !m_window)
        return; // never attached, or already ended
    m_isSheet = false;
    // done(0) hides the dialog with result 0 without going through reject, so the onCancel hook is
    // not entered again.
    m_window->done(0);
}

} // namespace zk
