// The file panel seam: the real dialogs as a user meets them, and the answerer that stands in for
// the user.
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

#include "platform/FilePanels.h"
#include "platform/PrivateTemp.h"
#include "tests/support/TestSupport.h"

using namespace zk::platform;

namespace {

using zk::test::drainEvents;
using zk::test::waitUntil;

// Each test gets a fresh folder of its own and a shown window that parents the panels; `record`
// keeps the one response a completion hands over, so `response.has_value()` tells whether a panel
// has answered yet.
class FilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT inside SetUp stops the test before its body runs, so no test works with a
        // folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        window.setGeometry(100, 100, 800, 600);
        window.show();
    }

    // Makes an empty file by opening it for writing; an ASSERT in a void helper returns only from
    // the helper, not from the test.
    void touch(const QString &name)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Polls until a QFileDialog child of the window is visible; if none comes before waitUntil
    // gives up, the result may be null or a hidden dialog, so callers ASSERT on it.
    QFileDialog *shownDialog()
    {
        QFileDialog *dialog = nullptr;
        waitUntil([&] { return (dialog = window.findChild<QFileDialog *>()) && dialog->isVisible(); });
        return dialog;
    }

    // selectAll first, so the typed keys replace a prefilled name such as "Landing" instead of
    // adding to it.
    static void type(QFileDialog *dialog, const QString &name)
    {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, name);
    }

    // Clicks the button inside the dialog's own button box, as a user would, so the dialog's own
    // accept path runs.
    static void press(QFileDialog *dialog, QDialogButtonBox::StandardButton which)
    {
        auto *box = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(which), Qt::LeftButton);
    }

    // Answers the next message box that comes up with the button, and keeps its text.
    void answerNextMessageBox(QMessageBox::StandardButton button)
    {
        // Posted as a timer so it runs inside the event loop of the message box that the next
        // press opens; press returns only after the box is answered, which is why `questions` can
        // be checked straight after it.
        QTimer::singleShot(0, [this, button] {
            QMessageBox *box = nullptr;
            waitUntil([&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) != nullptr; });
            ASSERT_NE(box, nullptr);
            questions.append(box->text());
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
    }

    // QTemporaryDir puts random characters in place of the XXXXXX, so each test gets a new folder
    // inside the private folder.
    QTemporaryDir dir{privateFolder(QStringLiteral("com.zakrel.tests.panels")).path + QStringLiteral("/XXXXXX")};
    QWidget window;
    std::optional<PanelResponse> response;
    QStringList questions;
    // Keeps only the latest response; tests that need a count of calls use a completion of their
    // own.
    PanelCompletion record = [this](const PanelResponse &r) { response = r; };
};

TEST_F(FilePanelsTest, SavePanelIsASheetThatAppliesTheRequiredSuffix)
{
    SavePanelRequest request;
    request.message = QStringLiteral("Save file in: ");
    request.nameFieldLabel = QStringLiteral("Name: ");
    request.nameFieldStringValue = QStringLiteral("Landing");
    // The suffix is given without a dot: the typed "Landing" has to come back as "Landing.vornic".
    request.requiredSuffix = QStringLiteral("vornic");
    request.directory = dir.path();
    beginSavePanel(&window, request, record);
    QFileDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->labelText(QFileDialog::FileName), QStringLiteral("Name: "));
    EXPECT_EQ(dialog->labelText(QFileDialog::LookIn), QStringLiteral("Save file in: "));
    EXPECT_EQ(dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("Landing"));
    EXPECT_FALSE(response.has_value());

    press(dialog, QDialogButtonBox::Save);
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_TRUE(response->ok);
    EXPECT_EQ(response->paths, QStringList{dir.filePath(QStringLiteral("Landing.vornic"))});
}

// The replace question names the file that will be written, and No keeps the panel up.
TEST_F(FilePanelsTest, SavePanelAsksAboutTheRealFileBeforeReplacingIt)
{
    // The file on disk is "Landing.zip.vornic", so typing "Landing.zip" only collides once the
    // suffix is added; the question must name that full name, not the typed one.
    touch(QStringLiteral("Landing.zip.vornic"));
    SavePanelRequest request;
    request.requiredSuffix = QStringLiteral("vornic");
    request.directory = dir.path();
    beginSavePanel(&window, request, record);
    QFileDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, QStringLiteral("Landing.zip"));

    answerNextMessageBox(QMessageBox::No);
    press(dialog, QDialogButtonBox::Save);
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().contains(QStringLiteral("Landing.zip.vornic"))) << questions.first().toStdString();
    // The question has been answered: an answer handed on after it would be a queued one.
    drainEvents();
    EXPECT_FALSE(response.has_value());
    EXPECT_TRUE(dialog->isVisible());

    answerNextMessageBox(QMessageBox::Yes);
    press(dialog, QDialogButtonBox::Save);
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(response->path(), dir.filePath(QStringLiteral("Landing.zip.vornic")));

    // A new name is not asked about.
    response.reset();
    questions.clear();
    beginSavePanel(&window, request, record);
    dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, QStringLiteral("Fresh"));
    press(dialog, QDialogButtonBox::Save);
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(response->path(), dir.filePath(QStringLiteral("Fresh.vornic")));
}

TEST_F(FilePanelsTest, CancelAnswersNotOk)
{
    // A default request: Cancel must answer with ok false and no paths whatever the request held.
    beginSavePanel(&window, SavePanelRequest{}, record);
    QFileDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    press(dialog, QDialogButtonBox::Cancel);
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_FALSE(response->ok);
    EXPECT_TRUE(response->paths.isEmpty());
}

TEST_F(FilePanelsTest, OpenPanelOffersOnlyTheAllowedFiles)
{
    touch(QStringLiteral("Shop.vornic"));
    OpenPanelRequest request;
    // The allowed type "vornic" has to become the name filter "*.vornic".
    request.allowedFileTypes = QStringList{QStringLiteral("vornic")};
    request.directory = dir.path();
    beginOpenPanel(&window, request, record);
    QFileDialog *dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.vornic")});
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly)); // no folder creation
    type(dialog, QStringLiteral("Shop.vornic"));
    press(dialog, QDialogButtonBox::Open);
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_TRUE(response->ok);
    EXPECT_EQ(response->path(), dir.filePath(QStringLiteral("Shop.vornic")));
}

// An answerer that answers twice, at once: the caller hears once, after the current event.
class EagerAnswerer : public FilePanelAnswerer {
public:
    // Answers synchronously and twice, first with a relative path and then with an empty response;
    // the test expects only the first, delivered later and made absolute against the current
    // folder.
    void answerOpenPanel(QWidget *, const OpenPanelRequest &, PanelCompletion done) override
    {
        done(PanelResponse{true, QStringList{QStringLiteral("relative/Shop.vornic")}});
        done(PanelResponse{});
    }
    void answerSavePanel(QWidget *, const SavePanelRequest &, PanelCompletion done) override
    {
        // ".VORNIC" differs in case from the required suffix, so it does not count and ".vornic"
        // is still appended.
        done(PanelResponse{true, QStringList{QStringLiteral("/p/Landing.VORNIC")}});
    }
};

TEST_F(FilePanelsTest, AnswersArriveLaterOnceAndShapedLikeThePanelsOwn)
{
    // The answerer is in place only while `scope` lives, so the other tests see the real dialogs.
    ScopedFilePanelAnswerer scope(std::make_shared<EagerAnswerer>());
    int calls = 0;
    PanelResponse last;
    auto count = [&](const PanelResponse &r) {
        ++calls;
        last = r;
    };
    beginOpenPanel(&window, OpenPanelRequest{}, count);
    // Nothing may arrive inside the begin call, even though the answerer calls back at once.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    drainEvents(); // a second answer would be a queued one
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(last.ok);
    EXPECT_EQ(last.path(), QDir::current().absoluteFilePath(QStringLiteral("relative/Shop.vornic")));

    SavePanelRequest save;
    save.requiredSuffix = QStringLiteral("vornic");
    beginSavePanel(&window, save, count);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(waitUntil([&] { return calls > 1; }));
    drainEvents();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(last.path(), QStringLiteral("/p/Landing.VORNIC.vornic"));
    EXPECT_EQ(window.findChild<QFileDialog *>(), nullptr); // no real dialog while an answerer is in
}

// The name must end in a dot and the suffix exactly, case included: "/a/bvornic" lacks the dot and
// "b.Vornic" differs in case, so both still get ".vornic"; an empty suffix leaves the path as it
// is.
TEST(FilePanelsSuffix, AppendsUnlessTheNameEndsInTheSuffixExactly)
{
    EXPECT_EQ(pathWithRequiredSuffix(QStringLiteral("/a/b"), QStringLiteral("vornic")), QStringLiteral("/a/b.vornic"));
    EXPECT_EQ(pathWithRequiredSuffix(QStringLiteral("/a/b.vornic"), QStringLiteral("vornic")), QStringLiteral("/a/b.vornic"));
    EXPECT_EQ(pathWithRequiredSuffix(QStringLiteral("/a/bvornic"), QStringLiteral("vornic")), QStringLiteral("/a/bvornic.vornic"));
    EXPECT_EQ(pathWithRequiredSuffix(QStringLiteral("/a/b.Vornic"), QStringLiteral("vornic")), QStringLiteral("/a/b.Vornic.vornic"));
    EXPECT_EQ(pathWithRequiredSuffix(QStringLiteral("/a/b"), QString()), QStringLiteral("/a/b"));
}

} // namespace
