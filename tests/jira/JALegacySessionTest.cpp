// Where the Jira session cookie is kept between runs, and the clear-text value older versions kept in
// the user defaults ("kSessionValue"): the client takes that out whenever it stores or forgets a
// session, so the file never keeps it past the next log-in, log-out or change of server.
#include "tests/jira/JiraTestFixture.h"

#include <QJsonObject>
#include <functional>
#include <optional>

using namespace tressok;
using zk::test::JiraTest;

namespace {
const QString kLegacyValue = QStringLiteral("LEGACY-SESSION-0123456789");
} // namespace

TEST_F(JiraTest, TheSessionValueOlderVersionsKeptInClearTextGoes)
{
    struct Case {
        const char *name;
        std::function<void()> before; // what comes first, so that only the act can take the value out
        std::function<void()> act;
    };
    const Case cases[] = {
        {"log-in", [&] { client->setHost(server.baseUrl()); }, [&] { logIn(); }},
        {"log-out", [&] { logIn(); },
         [&] {
             bool done = false;
             client->logout([&](const JAErrorOpt &) { done = true; });
             ASSERT_TRUE(waitFor([&] { return done; }));
         }},
        {"another server", [&] { logIn(); }, [&] { client->setHost(foreign.baseUrl()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        settings().setValue(kSessionValueDefaultsKey, kLegacyValue);
        settings().sync();
        ASSERT_TRUE(zk::test::fileBytes(settings().fileName()).contains(kLegacyValue.toUtf8()));
        c.act();
        EXPECT_FALSE(settings().contains(kSessionValueDefaultsKey));
        settings().sync();
        EXPECT_FALSE(zk::test::fileBytes(settings().fileName()).contains(kLegacyValue.toUtf8()));
    }
}

namespace {
// A log-in reply; an empty name or value leaves that member out.
JALoginObject loginReply(const char *name, const char *value)
{
    QJsonObject session;
    if (*name)
        session.insert(kSessionName, QString::fromUtf8(name));
    if (*value)
        session.insert(kSessionValue, QString::fromUtf8(value));
    return JALoginObject(QJsonObject{{kSession, session}});
}
} // namespace

// The saved session cookie: saveSession keeps a reply's cookie (the name in the defaults, the value
// in the keychain under the server), restoreSession gives it back as "name=value" or nothing,
// resetSession forgets it. No value reaches the defaults file, and a save or a reset takes out the
// clear-text value of earlier versions.
TEST_F(JiraTest, TheSavedSessionCookieTable)
{
    const QUrl a(QStringLiteral("https://jira-a.example.com/"));
    const QUrl b(QStringLiteral("https://jira-b.example.com/jira/"));
    using Arrange = std::function<void(zk::platform::MemorySecretStore &, zk::platform::Settings &)>;
    struct Case {
        const char *label;
        Arrange arrange;
        QUrl restoreFrom;
        const char *restored;  // nullptr: nothing
    };
    const auto save = [](const char *name, const char *value, const QUrl &to) {
        loginReply(name, value).saveSession(to);
    };
    const Case cases[] = {
        {"saved", [&](auto &, auto &) { save("JSESSIONID", "S3CR3T-1", a); }, a, "JSESSIONID=S3CR3T-1"},
        {"a value holding =", [&](auto &, auto &) { save("JSESSIONID", "S3CR3T=1", a); }, a, "JSESSIONID=S3CR3T=1"},
        {"a reply without a session keeps the saved one",
         [&](auto &, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             save("", "", a);
         },
         a, "JSESSIONID=S3CR3T-1"},
        {"a name alone keeps the saved one",
         [&](auto &, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             save("OTHER", "", a);
         },
         a, "JSESSIONID=S3CR3T-1"},
        {"a value alone keeps the saved one",
         [&](auto &, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             save("", "S3CR3T-2", a);
         },
         a, "JSESSIONID=S3CR3T-1"},
        {"the latest reply wins",
         [&](auto &, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             save("seraph", "S3CR3T-2", a);
         },
         a, "seraph=S3CR3T-2"},
        {"reset forgets it",
         [&](auto &, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             JALoginObject::resetSession(a);
         },
         a, nullptr},
        {"another server's cookie is not given", [&](auto &, auto &) { save("JSESSIONID", "S3CR3T-1", a); }, b, nullptr},
        {"a value without a name",
         [&](auto &, auto &defaults) {
             save("JSESSIONID", "S3CR3T-1", a);
             defaults.remove(kSessionNameDefaultsKey);
         },
         a, nullptr},
        {"a name without a value",
         [&](auto &store, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             store.remove(kSessionKeychainService, a.toString(), {});
         },
         a, nullptr},
        {"a keychain that can't be read",
         [&](auto &store, auto &) {
             save("JSESSIONID", "S3CR3T-1", a);
             store.setFailure(zk::platform::KeychainResult::Status::NoBackend);
         },
         a, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        zk::platform::ScopedSettingsFile defaults(path(QStringLiteral("case-%1.ini").arg(&c - cases)));
        auto store = std::make_shared<zk::platform::MemorySecretStore>();
        zk::platform::ScopedSecretStore keychainGuard(store);
        defaults.settings().setValue(kSessionValueDefaultsKey, kLegacyValue);
        c.arrange(*store, defaults.settings());
        std::optional<QString> restored;
        JALoginObject::restoreSession(c.restoreFrom, [&](const QString &cookie) { restored = cookie; });
        ASSERT_TRUE(waitFor([&] { return restored.has_value(); }));
        EXPECT_EQ(*restored, c.restored ? QString::fromUtf8(c.restored) : QString());
        EXPECT_EQ(restored->isNull(), c.restored == nullptr);
        defaults.settings().sync();
        const QByteArray file = zk::test::fileBytes(defaults.settings().fileName());
        EXPECT_FALSE(file.contains("S3CR3T")) << file.toStdString();
        EXPECT_FALSE(file.contains(kLegacyValue.toUtf8())) << file.toStdString();
    }
}
