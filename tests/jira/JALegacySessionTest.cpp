// Older versions kept the Jira session value in clear text in the user defaults ("kSessionValue").
// The client takes it out of the defaults whenever it stores or forgets a session, so the file
// never keeps it past the next log-in, log-out or change of server.
#include "tests/jira/JiraTestFixture.h"

#include <functional>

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
