// The session operations of the Jira client against the loopback server: address rules, session
// check, log-in, log-out, where the session is kept, and what reaches the console.
#include "tests/jira/JiraTestFixture.h"

#include "jira/JA/JAController/JACookieJar.h"
#include "platform/Log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tressok;
using zk::test::JiraTest;
using zk::test::RecordingDelegate;

namespace {
struct LoginResult {
    std::shared_ptr<JALoginObject> session;
    JAErrorOpt error;
    bool done = false;
};
} // namespace

TEST(JAAddress, BaseAddressKeepsPortAndPrefixAndRejectsTextsWithoutScheme)
{
    const struct {
        const char *typed;
        const char *base;  // empty: unusable
    } cases[] = {
        {"https://jira.example.com", "https://jira.example.com/"},
        {"https://jira.example.com:8443/jira", "https://jira.example.com:8443/jira/"},
        {"http://127.0.0.1:8080/jira/", "http://127.0.0.1:8080/jira/"},
        {"  HTTPS://Jira.Example.com/a/b?x=1#top ", "https://jira.example.com/a/b/"},
        {"https://user:secret@jira.example.com/", "https://jira.example.com/"},
        {"jira.example.com", ""},
        {"jira.example.com:8080", ""},
        {"ftp://jira.example.com", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        QString problem;
        const QUrl base = JAController::baseAddress(QString::fromUtf8(c.typed), &problem);
        EXPECT_EQ(base.toString(), QString::fromUtf8(c.base)) << c.typed;
        EXPECT_EQ(problem.isEmpty(), base.isValid()) << c.typed;
    }
}

TEST(JAAddress, PlainHttpNeedsConfirmationOutsideThisMachine)
{
    JAController client;
    const struct {
        const char *typed;
        bool needs;
    } cases[] = {
        {"http://127.0.0.1:9/", false}, {"http://localhost/jira", false}, {"http://[::1]:8080/", false},
        {"https://jira.example.com", false}, {"http://jira.example.com", true}, {"http://10.0.0.7:8080", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(client.needsPlainHttpConfirmation(JAController::baseAddress(QString::fromUtf8(c.typed))), c.needs)
            << c.typed;
    const QUrl base = JAController::baseAddress(QStringLiteral("http://jira.example.com"));
    client.confirmPlainHttp(base);
    EXPECT_FALSE(client.needsPlainHttpConfirmation(base));
}

TEST_F(JiraTest, SessionCheckWithNothingStoredFailsAsynchronously)
{
    bool inside = true;
    bool called = false;
    client->updateSession([&](std::shared_ptr<JALoginObject> session, const JAErrorOpt &error) {
        EXPECT_FALSE(inside);
        EXPECT_FALSE(session);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), kInputErrorDomain);
        EXPECT_EQ(error->code(), JAError::NoServer);
        delegate->events.append(QStringLiteral("callback"));
        called = true;
    });
    inside = false;
    ASSERT_TRUE(waitFor([&] { return called; }));
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("invalid"), QStringLiteral("callback")}));
}

TEST_F(JiraTest, LoginKeepsTheSessionValueInTheKeychainOnly)
{
    zk::platform::ScopedLogCapture log;
    client->setHost(server.baseUrl());
    LoginResult result;
    client->login(QStringLiteral("alice"), QStringLiteral("pa55 w\"rd"), [&](auto session, const JAErrorOpt &error) {
        result = {session, error, true};
        delegate->events.append(QStringLiteral("callback"));
    });
    ASSERT_TRUE(waitFor([&] { return result.done; }));
    ASSERT_TRUE(result.session) << result.error->description().toStdString();
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("valid"), QStringLiteral("callback")}));
    EXPECT_EQ(client->jaSession(), result.session);
    EXPECT_EQ(result.session->loginCount(), 12);
    EXPECT_EQ(result.session->previousLoginTime(), QStringLiteral("2017-03-15T10:20:30.123+0000"));

    // The request: the session resource under the server's prefix, a JSON object of two strings.
    const auto posts = server.requestsTo(QStringLiteral("/rest/auth/1/session"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_TRUE(posts[0].target.startsWith("/jira/rest/auth/1/session"));
    const QJsonObject body = QJsonDocument::fromJson(posts[0].body).object();
    EXPECT_EQ(body, (QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")},
                                 {QStringLiteral("password"), QStringLiteral("pa55 w\"rd")}}));

    // Where the session went: the name in the defaults, the value in the keychain under the server.
    const QString value = result.session->sessionValue();
    ASSERT_FALSE(value.isEmpty());
    EXPECT_EQ(settings().stringValue(kJiraURL), server.baseUrl());
    EXPECT_EQ(settings().stringValue(kSessionNameDefaultsKey), QStringLiteral("JSESSIONID"));
    ASSERT_TRUE(waitFor([&] { return keychain().contains(kSessionKeychainService, server.baseUrl()); }));
    EXPECT_EQ(keychain().secret(kSessionKeychainService, server.baseUrl()), value.toUtf8());
    settings().sync();
    QFile file(settings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(value.toUtf8()));

    // The console never sees the password, the session value or the cookie headers.
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("pa55"))) << line.toStdString();
        EXPECT_FALSE(line.contains(value)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Set-Cookie"), Qt::CaseInsensitive)) << line.toStdString();
    }
}

// A user name and password typed into the address (or saved there by an older version) never reach
// the settings file; the address still works.
TEST_F(JiraTest, CredentialsInTheAddressAreNeverStored)
{
    QUrl typed(server.baseUrl());
    typed.setUserInfo(QStringLiteral("alice:pa55word"));
    client->setHost(typed.toString());
    EXPECT_EQ(settings().stringValue(kJiraURL), server.baseUrl());
    EXPECT_FALSE(client->hostText().contains(QLatin1String("pa55word")));
    EXPECT_EQ(client->jiraHost(), QUrl(server.baseUrl()));

    settings().setValue(kJiraURL, typed.toString());
    auto fresh = makeClient();
    EXPECT_EQ(fresh->hostText(), server.baseUrl());
    settings().sync();
    QFile file(settings().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pa55word"));
}

TEST_F(JiraTest, WrongPasswordGives401ThenInvalidAndKeepsTheHost)
{
    client->setHost(server.baseUrl());
    LoginResult result;
    client->login(QStringLiteral("alice"), QStringLiteral("wrong"), [&](auto session, const JAErrorOpt &error) {
        result = {session, error, true};
        delegate->events.append(QStringLiteral("callback"));
    });
    ASSERT_TRUE(waitFor([&] { return result.done; }));
    EXPECT_FALSE(result.session);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain(), QStringLiteral("invalid sessioin"));
    EXPECT_EQ(result.error->code(), 401);
    EXPECT_EQ(result.error->description(), QStringLiteral("Login failed"));
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("callback"), QStringLiteral("invalid")}));
    EXPECT_EQ(settings().stringValue(kJiraURL), server.baseUrl());
    EXPECT_EQ(keychain().size(), 0);
}

TEST_F(JiraTest, LoginRefusesUnconfirmedPlainHttpAndAnswersWithoutSession)
{
    // Plain http elsewhere: nothing is sent before the user confirms.
    client->setHost(QStringLiteral("http://jira.example.invalid/"));
    LoginResult result;
    client->login(QStringLiteral("alice"), QStringLiteral("x"), [&](auto session, const JAErrorOpt &error) {
        result = {session, error, true};
    });
    ASSERT_TRUE(waitFor([&] { return result.done; }));
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), JAError::PlainHttpNotConfirmed);
    EXPECT_TRUE(delegate->events.isEmpty());

    // A 200 answer without the session members is no log-in.
    client->setHost(server.baseUrl());
    server.failNext(QStringLiteral("/rest/auth/1/session"), 200, R"({"loginInfo":{"loginCount":1}})");
    result = {};
    client->login(QStringLiteral("alice"), QStringLiteral("pa55 w\"rd"), [&](auto session, const JAErrorOpt &error) {
        result = {session, error, true};
    });
    ASSERT_TRUE(waitFor([&] { return result.done; }));
    EXPECT_FALSE(result.session);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->domain(), kFatalErrorDomain);
    EXPECT_EQ(delegate->events, QStringList{QStringLiteral("invalid")});
    EXPECT_FALSE(client->jaSession());
}

TEST_F(JiraTest, SessionCheckRestoresTheSessionFromTheKeychainAndSeesItExpire)
{
    logIn();
    // A new client, as after a restart: it finds the server and the session again.
    client = makeClient();
    struct {
        std::shared_ptr<JALoginObject> session;
        JAErrorOpt error;
        bool done = false;
    } check;
    auto run = [&] {
        check.done = false;
        client->updateSession([&](auto session, const JAErrorOpt &error) {
            check.session = session;
            check.error = error;
            check.done = true;
            delegate->events.append(QStringLiteral("callback"));
        });
        ASSERT_TRUE(waitFor([&] { return check.done; }));
    };
    run();
    ASSERT_TRUE(check.session) << check.error->description().toStdString();
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("valid"), QStringLiteral("callback")}));
    EXPECT_TRUE(server.requests().last().header("cookie").contains("JSESSIONID="));

    server.expireSessions();
    delegate->events.clear();
    run();
    EXPECT_FALSE(check.session);
    ASSERT_TRUE(check.error);
    EXPECT_EQ(check.error->code(), 401);
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("callback"), QStringLiteral("invalid")}));
    EXPECT_TRUE(client->jaSession()) << "the last valid session object is kept";

    // A 200 answer that isn't JSON is no valid session.
    server.failNext(QStringLiteral("/rest/auth/1/session"), 200, "<html>maintenance</html>", "text/html");
    delegate->events.clear();
    run();
    ASSERT_TRUE(check.error);
    EXPECT_EQ(check.error->domain(), kFatalErrorDomain);
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("callback"), QStringLiteral("invalid")}));
}

TEST_F(JiraTest, LogoutEndsTheSessionOnTheServerAndForgetsItHere)
{
    logIn();
    const auto oldSession = client->jaSession();
    bool done = false;
    JAErrorOpt result;
    client->logout([&](const JAErrorOpt &error) {
        result = error;
        done = true;
        delegate->events.append(QStringLiteral("callback"));
    });
    // Forgotten at once, before the answer.
    EXPECT_EQ(client->cookieJar().count(), 0);
    EXPECT_FALSE(settings().contains(kJiraURL));
    EXPECT_FALSE(settings().contains(kSessionNameDefaultsKey));
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(result) << result->description().toStdString();
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("invalid"), QStringLiteral("callback")}));
    const auto deletes = server.requestsTo(QStringLiteral("/rest/auth/1/session"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].method, QByteArray("DELETE"));
    EXPECT_TRUE(deletes[0].header("cookie").contains("JSESSIONID="));
    EXPECT_EQ(server.sessionCount(), 0);
    EXPECT_EQ(keychain().size(), 0);
    EXPECT_EQ(client->jaSession(), oldSession);

    // With the server text gone, the next check fails without sending anything.
    server.clearRequests();
    bool checked = false;
    client->updateSession([&](auto, const JAErrorOpt &error) {
        EXPECT_TRUE(error);
        checked = true;
    });
    ASSERT_TRUE(waitFor([&] { return checked; }));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(JiraTest, LogoutWhoseRequestIsDroppedCallsBackOnceWithTheError)
{
    logIn();
    // Qt resends an idempotent request once on a fresh connection; every attempt is dropped.
    server.dropNext(QStringLiteral("/rest/auth/1/session"), 5);
    int calls = 0;
    JAErrorOpt result;
    client->logout([&](const JAErrorOpt &error) {
        result = error;
        ++calls;
        delegate->events.append(QStringLiteral("callback"));
    });
    ASSERT_TRUE(waitFor([&] { return calls > 0; }));
    // The request has finished: a second callback could only be a queued one.
    zk::test::drainEvents();
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain(), kTransportErrorDomain);
    EXPECT_EQ(delegate->events, (QStringList{QStringLiteral("callback"), QStringLiteral("invalid")}));
    EXPECT_EQ(keychain().size(), 0);
}

TEST_F(JiraTest, MovingToAnotherServerForgetsTheSession)
{
    logIn();
    ASSERT_TRUE(waitFor([&] { return keychain().size() == 1; }));
    client->setHost(server.baseUrl());  // the same server: nothing changes
    // The in-memory keychain removes within the call and reports through the event queue.
    zk::test::drainEvents();
    EXPECT_EQ(keychain().size(), 1);
    EXPECT_EQ(client->cookieJar().count(), 1);

    client->setHost(foreign.baseUrl());
    EXPECT_EQ(client->cookieJar().count(), 0);
    EXPECT_FALSE(settings().contains(kSessionNameDefaultsKey));
    ASSERT_TRUE(waitFor([&] { return keychain().size() == 0; }));
    bool done = false;
    client->updateSession([&](auto, const JAErrorOpt &) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(foreign.requests().last().header("cookie").isEmpty());
}

namespace {
// Records the session messages in a list of the test's and, told one, hands its place to a fresh
// delegate of its kind, as a Jira window that goes away does: the client must not need the delegate
// it told any more once it has told it.
class HandingOnDelegate final : public JAControllerDelegate {
public:
    HandingOnDelegate(JAController &client, QStringList &events)
        : m_client(client)
        , m_events(events)
    {
    }
    void jaValidSession() override { note(QStringLiteral("valid")); }
    void jaInvalidSession() override { note(QStringLiteral("invalid")); }

private:
    void note(const QString &message)
    {
        m_client.setDelegate(std::make_shared<HandingOnDelegate>(m_client, m_events));
        m_events.append(message);
    }
    JAController &m_client;
    QStringList &m_events;
};
} // namespace

// A session check without an answer, or with an empty one, tells the delegate before the callback;
// a refusal that says why reaches the callback first. The callback comes once either way, also when
// the delegate hands its place on while it is told.
TEST_F(JiraTest, SessionCheckTellsTheDelegateAndTheCallbackInTheOrderOfTheAnswer)
{
    client->setHost(server.baseUrl());
    const QString session = QStringLiteral("/rest/auth/1/session");
    const QStringList delegateFirst{QStringLiteral("invalid"), QStringLiteral("callback")};
    const QStringList callbackFirst{QStringLiteral("callback"), QStringLiteral("invalid")};
    const struct {
        const char *label;
        int status;  // 0: the connection closes without an answer
        QByteArray body;
        QStringList events;
    } cases[] = {
        {"empty 200", 200, {}, delegateFirst},
        {"empty 401", 401, {}, delegateFirst},
        {"no answer", 0, {}, delegateFirst},
        {"401 that says why", 401, R"({"errorMessages":["You are not authenticated."],"errors":{}})", callbackFirst},
    };
    QStringList events;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        server.clearFaults();
        if (c.status)
            server.failNext(session, c.status, c.body);
        else
            server.dropNext(session, 5);  // Qt sends an idempotent request once more on a new connection
        events.clear();
        client->setDelegate(std::make_shared<HandingOnDelegate>(*client, events));
        int calls = 0;
        client->updateSession([&](std::shared_ptr<JALoginObject> answer, const JAErrorOpt &) {
            EXPECT_FALSE(answer);
            events.append(QStringLiteral("callback"));
            ++calls;
        });
        ASSERT_TRUE(waitFor([&] { return events.size() == 2; }));
        // The request has finished: a second callback could only be a queued one.
        zk::test::drainEvents();
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(calls, 1);
    }
}

// The saved session is read from the keychain, which may answer late. When the user moves to another
// server before it has answered (after a session check or a log-out was asked for), the cookie it
// gives belongs to the server left: it enters neither the jar nor a request to the new server.
TEST_F(JiraTest, ASessionReadLateNeverReachesTheServerMovedTo)
{
    const struct {
        const char *label;
        std::function<void(bool &done)> ask;  // a request that waits for the read
    } cases[] = {
        {"session check", [&](bool &done) { client->updateSession([&](auto, const JAErrorOpt &) { done = true; }); }},
        {"log-out", [&](bool &done) { client->logout([&](const JAErrorOpt &) { done = true; }); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        logIn();
        const QByteArray value = client->jaSession()->sessionValue().toUtf8();
        ASSERT_TRUE(waitFor([&] { return keychain().size() == 1; }));
        client = makeClient();  // as after a restart: the session is still to be read
        foreign.clearRequests();
        bool done = false;
        c.ask(done);
        // The in-memory keychain answers in a later turn: its read is still out now.
        client->setHost(foreign.baseUrl());
        ASSERT_TRUE(waitFor([&] { return done; }));
        const auto sent = foreign.requestsTo(QStringLiteral("/rest/auth/1/session"));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_FALSE(sent[0].header("cookie").contains(value)) << sent[0].header("cookie").constData();
        EXPECT_TRUE(client->cookieJar().cookieValue(QStringLiteral("JSESSIONID")).isEmpty());
    }
}

TEST_F(JiraTest, TheDelegateIsKeptAliveUntilReplaced)
{
    std::weak_ptr<RecordingDelegate> watched = delegate;
    delegate.reset();
    EXPECT_FALSE(watched.expired());
    client->setDelegate(nullptr);
    EXPECT_TRUE(watched.expired());
}
