// The session header and the log-in form, driven as a user would on the offscreen platform.
#include "tests/jira/JiraTestFixture.h"

#include "jira/JA/JAHeadViewController/JAHeadViewController.h"
#include "jira/JA/JALoginWindow/JALoginWindow.h"
#include "jira/JA/UIViewStyle/UIViewStyle.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tressok;
using zk::test::JiraTest;

namespace {
// Clears the field before typing, because key clicks insert at the cursor and would otherwise add
// to text left by an earlier step or loop case.
void type(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}
} // namespace

// Each test gets a top-level window that holds only a session header built on the fixture's
// client, shown and exposed before the test body runs, so visibility checks and grabs see real
// on-screen state.
class JiraWindowsTest : public JiraTest {
protected:
    void SetUp() override
    {
        JiraTest::SetUp();
        // The window is the only owned object; the layout and the header are its children and are
        // destroyed with it.
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Jira"));
        auto *layout = new QVBoxLayout(window.get());
        header = new JAHeadViewController(client.get(), window.get());
        layout->addWidget(header);
        window->resize(520, 100);
        window->show();
        // An ASSERT in SetUp stops the test before its body if the window never gets exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window and the header, which was given the fixture's client pointer, are destroyed
        // before the base fixture's own tear-down runs.
        window.reset();
        JiraTest::TearDown();
    }
    // Fills the header's log-in sheet and presses its button.
    JALoginWindow *logInThroughTheSheet(const QString &host, const QString &password)
    {
        // The form is looked up through the header only after the click, so each call acts on
        // whatever sheet the header shows at that moment.
        QTest::mouseClick(header->loginButton, Qt::LeftButton);
        JALoginWindow *form = header->jaLoginWindow;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // that return void, and this helper returns the form.
        EXPECT_TRUE(waitFor([&] { return form->isVisible(); }));
        type(form->hostTextField, host);
        // The user name is always "alice"; only the host and the password vary between callers.
        type(form->emailTextField, QStringLiteral("alice"));
        type(form->passwordTextField, password);
        // Returns right after the click without waiting, so callers can check the in-flight state
        // (button off, spinner on) before the answer arrives.
        QTest::mouseClick(form->loginButton, Qt::LeftButton);
        return form;
    }

    std::unique_ptr<QWidget> window;
    // Not owned here; the header belongs to the window and goes when the window is reset.
    JAHeadViewController *header = nullptr;
};

TEST_F(JiraWindowsTest, LoggingInThroughTheHeaderSheetShowsWhoIsLoggedIn)
{
    // Without a session a refresh changes nothing: the spinner runs on.
    header->setOkSessionView();
    EXPECT_FALSE(header->okSessionView->isVisible());
    EXPECT_TRUE(header->findSessionProgressIndicator->isVisible());
    header->okSessionView->show();  // the sheet's button lives on the signed-in view
    // The password contains a space and a double quote, so a successful log-in shows they reach
    // the server unaltered.
    JALoginWindow *form = logInThroughTheSheet(server.baseUrl(), QStringLiteral("pa55 w\"rd"));
    // While the log-in runs the button is off and the spinner shows.
    EXPECT_FALSE(form->loginButton->isEnabled());
    EXPECT_TRUE(form->spiner->isVisible());
    ASSERT_TRUE(waitFor([&] { return !form->isVisible(); }));
    // A successful sheet ends with code 1; the cancel paths below end it with 0.
    EXPECT_EQ(form->result(), 1);
    // The avatar arrives asynchronously, so the test waits for its pixmap before checking the text
    // labels.
    ASSERT_TRUE(waitFor([&] { return !header->avatarImage->pixmap().isNull(); }));
    EXPECT_EQ(header->nameLabel->text(), QStringLiteral("alice"));
    EXPECT_EQ(header->displayNameLabel->text(), QStringLiteral("Alice Doe"));
    EXPECT_EQ(header->emailLabel->text(), QStringLiteral("alice@example.com"));
    EXPECT_TRUE(header->okSessionView->isVisible());
    // The signed-in view fills the whole header rather than keeping a smaller size of its own.
    EXPECT_EQ(header->okSessionView->geometry(), header->rect());
    // Exactly one event so far: the log-in raised "valid" once and nothing else.
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("valid")});
    EXPECT_EQ(settings().stringValue(kJiraURL), server.baseUrl());
    header->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-session-header.png"));

    // Log-out from the header ends the session; the header itself stays until the window switches.
    QTest::mouseClick(header->logoutButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return server.sessionCount() == 0; }));
    // Two events means the "valid" from the log-in followed by one more for the log-out; the
    // session count is checked first because it is what the server sees.
    ASSERT_TRUE(waitFor([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events.last(), QStringLiteral("invalid"));
}

TEST_F(JiraWindowsTest, TheFormShowsWhyALogInFailed)
{
    header->okSessionView->show();
    // Each case pairs an address and password with the exact text the form must show; the password
    // is a plain C string and is turned into a QString at the call.
    const struct {
        QString host;
        const char *password;
        QString message;
    } cases[] = {
        {server.baseUrl(), "wrong", QStringLiteral("Incorrect login or password")},
        {QStringLiteral("jira.example.com"), "x",
         QStringLiteral("The Jira server address must start with https:// or http:// and name the server, for example "
                        "https://jira.example.com.")},
    };
    for (const auto &c : cases) {
        JALoginWindow *form = logInThroughTheSheet(c.host, QString::fromUtf8(c.password));
        // The button coming back on is how the test knows the attempt has finished.
        ASSERT_TRUE(waitFor([&] { return form->loginButton->isEnabled(); }));
        EXPECT_EQ(form->errorLabel->text(), c.message);
        EXPECT_FALSE(form->spiner->isVisible());
        EXPECT_TRUE(form->isVisible()) << "the sheet stays open";
        // The address is kept even though the log-in failed.
        EXPECT_EQ(settings().stringValue(kJiraURL), c.host);
        form->grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-login-form-error.png"));
        // Cancelling after each case hides the sheet with code 0, so the next iteration opens it
        // again through the header.
        QTest::mouseClick(form->cancelButton, Qt::LeftButton);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(form->result(), 0);
    }
}

// A log-in that succeeds after one that failed leaves the failure's text where it was, until another
// error replaces it; the password it was sent with is gone from the form.
TEST_F(JiraWindowsTest, ASuccessfulLogInKeepsTheLastErrorAndClearsThePassword)
{
    header->okSessionView->show();
    JALoginWindow *form = logInThroughTheSheet(server.baseUrl(), QStringLiteral("wrong"));
    ASSERT_TRUE(waitFor([&] { return form->loginButton->isEnabled(); }));
    ASSERT_EQ(form->errorLabel->text(), QStringLiteral("Incorrect login or password"));
    EXPECT_EQ(form->passwordTextField->text(), QStringLiteral("wrong")) << "a failed log-in leaves the password to correct";

    // Replaces the wrong password, left in the field after the failure, with the right one.
    type(form->passwordTextField, QStringLiteral("pa55 w\"rd"));
    QTest::mouseClick(form->loginButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !form->isVisible(); }));
    EXPECT_EQ(form->result(), 1);
    EXPECT_EQ(form->errorLabel->text(), QStringLiteral("Incorrect login or password"));
    EXPECT_TRUE(form->passwordTextField->text().isEmpty());
}

// What the server says (a display name, an error message) is shown as text, never as markup.
TEST_F(JiraWindowsTest, ServerTextIsShownAsPlainText)
{
    // The display name carries markup, so a label that rendered rich text would show different
    // text or an image instead of these characters.
    server.addUser({QStringLiteral("alice"), QStringLiteral("pa55 w\"rd"), QStringLiteral("<b>Alice</b> <img src=x>"),
                    QStringLiteral("alice@example.com"), QStringLiteral("alice"), QStringLiteral("Europe/Berlin"), {}});
    header->okSessionView->show();
    // Only the next request to the session endpoint fails; its error message contains a link that
    // must not become clickable.
    server.failNext(QStringLiteral("/rest/auth/1/session"), 401,
                    R"({"errorMessages":["<a href='https://evil.example'>Log in here</a>"],"errors":{}})");
    JALoginWindow *form = logInThroughTheSheet(server.baseUrl(), QStringLiteral("pa55 w\"rd"));
    ASSERT_TRUE(waitFor([&] { return form->loginButton->isEnabled(); }));
    EXPECT_EQ(form->errorLabel->textFormat(), Qt::PlainText);
    // Only checks that some error text is shown, not which text is chosen from the server's reply.
    EXPECT_FALSE(form->errorLabel->text().isEmpty());

    // The failure was used up by the first attempt, so this second press logs in as the user added
    // above.
    QTest::mouseClick(form->loginButton, Qt::LeftButton);
    // Waiting for the raw string shows the markup is neither stripped nor interpreted.
    ASSERT_TRUE(waitFor([&] { return header->displayNameLabel->text() == QStringLiteral("<b>Alice</b> <img src=x>"); }));
    for (QLabel *label : {header->displayNameLabel, header->nameLabel, header->emailLabel})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST_F(JiraWindowsTest, PlainHttpElsewhereIsSentOnlyAfterTheUserAgrees)
{
    header->okSessionView->show();
    // A plain-http address with a non-loopback host and a port, which the form must ask about
    // before sending anything.
    JALoginWindow *form = logInThroughTheSheet(QStringLiteral("http://jira.example.invalid:8080/jira"), QStringLiteral("x"));
    QMessageBox *question = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The question is found among the form's children by its object name, since the test holds
        // no pointer to it.
        question = form->findChild<QMessageBox *>(QStringLiteral("plainHttpQuestion"));
        return question && question->isVisible();
    }));
    EXPECT_TRUE(question->text().contains(QStringLiteral("jira.example.invalid")));
    QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return form->loginButton->isEnabled(); }));
    // Unlike a failed log-in, which keeps the address, declining stores nothing.
    EXPECT_FALSE(settings().contains(kJiraURL)) << "nothing was stored or sent";
    // The refusal is not remembered: the same address still needs confirmation next time.
    EXPECT_TRUE(client->needsPlainHttpConfirmation(JAController::baseAddress(form->hostTextField->text())));
    EXPECT_FALSE(form->errorLabel->text().isEmpty());
}

TEST_F(JiraWindowsTest, TheFormInsideAnotherWindowLeavesThatWindowToSwitch)
{
    // As the Jira windows use it: the form's view moved into a log-in area of theirs.
    JALoginWindow form(client.get());
    // A window-modal dialog parented to the fixture window plays the part of a window that holds
    // the form's view.
    QDialog sheet(window.get());
    sheet.setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(&sheet);
    // Only the form's view goes into the dialog; the JALoginWindow object itself stays on the
    // stack.
    layout->addWidget(form.view());
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    type(form.hostTextField, server.baseUrl());
    type(form.emailTextField, QStringLiteral("alice"));
    type(form.passwordTextField, QStringLiteral("pa55 w\"rd"));
    QTest::mouseClick(form.loginButton, Qt::LeftButton);
    // The log-in is complete once the delegate has seen "valid"; the sheet's state is checked only
    // after the form's own reply has run.
    ASSERT_TRUE(waitFor([&] { return delegate->events.contains(QStringLiteral("valid")); }));
    // The form's own answer (which ends a sheet it is in) has run once its button is back.
    ASSERT_TRUE(waitFor([&] { return form.loginButton->isEnabled(); }));
    EXPECT_TRUE(sheet.isVisible()) << "the holding window decides";
    sheet.grab().save(zk::test::artefactsDir() + QStringLiteral("/jira-login-form.png"));
    // Cancel ends the holding sheet with code 0.
    QTest::mouseClick(form.cancelButton, Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), 0);
}

// No fixture: the style setters are checked on bare widgets without a server or client.
TEST(JAViewStyle, SettersGiveTheViewAStyleOfItsOwnAndKeepEarlierValues)
{
    QWidget parent;
    auto *view = new QWidget(&parent);
    auto *child = new QWidget(view);
    setTBorderRadius(view, 4);
    setTBorderColor(view, QColor(255, 0, 0));
    setTBorderThickness(view, 2);
    setTBackgroundColor(view, QColor(0, 0, 255, 128));
    // A plain QWidget paints a style-sheet background only with this attribute set, so the setters
    // must turn it on.
    EXPECT_TRUE(view->testAttribute(Qt::WA_StyledBackground));
    const QString sheet = view->styleSheet();
    // The sheet opens with an ID selector on the view's object name, so its rules apply to that
    // view and not to its child widgets.
    EXPECT_TRUE(sheet.startsWith(QLatin1Char('#') + view->objectName() + QStringLiteral(" {"))) << sheet.toStdString();
    // All four values are present together, which shows each setter added to the sheet instead of
    // replacing what earlier setters wrote; the opaque red carries an alpha of 255.
    for (const char *part : {"border-radius: 4px", "border-color: rgba(255, 0, 0, 255)", "border-width: 2px",
                             "background-color: rgba(0, 0, 255, 128)"})
        EXPECT_TRUE(sheet.contains(QLatin1String(part))) << part;
    EXPECT_TRUE(child->styleSheet().isEmpty());
}
