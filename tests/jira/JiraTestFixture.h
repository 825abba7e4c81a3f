#pragma once
// Shared set-up of the Jira tests: a loopback Jira server (and a foreign host), user defaults in a
// temporary file, an in-memory keychain, and a client of the test's own with a recording delegate.
#include "jira/JA/JAController/JAController.h"
#include "platform/Keychain.h"
#include "platform/Settings.h"
#include "tests/support/JiraServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace zk::test {

// Replaces a field's text the way a user types it.
inline void typeInto(QLineEdit *field, const QString &text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// A file's bytes, or "<missing>".
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Records the delegate messages, optional ones included, in the order they came; tests add the
// callbacks to the same list.
class RecordingDelegate final : public tressok::JAControllerDelegate {
public:
    void jaValidSession() override { events.append(QStringLiteral("valid")); }
    void jaInvalidSession() override { events.append(QStringLiteral("invalid")); }
    bool jaControlleLoginCompletion(const std::shared_ptr<tressok::JAObject> &, const tressok::JAErrorOpt &) override
    {
        events.append(QStringLiteral("loginCompletion"));
        return true;
    }
    bool jaControlleLogoutCompletion(const std::shared_ptr<tressok::JAObject> &, const tressok::JAErrorOpt &) override
    {
        events.append(QStringLiteral("logoutCompletion"));
        return true;
    }
    QStringList events;
};

class JiraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<platform::ScopedSettingsFile>(m_dir.filePath(QStringLiteral("defaults.ini")));
        m_keychain = std::make_shared<platform::MemorySecretStore>();
        m_keychainGuard = std::make_unique<platform::ScopedSecretStore>(m_keychain);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(foreign.start());
        server.addUser({QStringLiteral("alice"), QStringLiteral("pa55 w\"rd"), QStringLiteral("Alice Doe"),
                        QStringLiteral("alice@example.com"), QStringLiteral("alice"), QStringLiteral("Europe/Berlin"), {}});
        client = makeClient();
    }

    std::unique_ptr<tressok::JAController> makeClient()
    {
        auto made = std::make_unique<tressok::JAController>();
        delegate = std::make_shared<RecordingDelegate>();
        made->setDelegate(delegate);
        return made;
    }

    // Gives the issue PROJ-1 one attachment "A.vornic" with these bytes; answers its download link.
    QString addOneAttachment(const QByteArray &content)
    {
        JiraServer::Attachment a;
        a.filename = QStringLiteral("A.vornic");
        a.content = content;
        server.addIssue(QStringLiteral("PROJ-1"), {a});
        return server.baseUrl() + QStringLiteral("secure/attachment/") + server.attachments(QStringLiteral("PROJ-1"))[0].id +
               QStringLiteral("/A.vornic");
    }

    // Logs alice in and waits for the answer.
    void logIn()
    {
        client->setHost(server.baseUrl());
        bool done = false;
        client->login(QStringLiteral("alice"), QStringLiteral("pa55 w\"rd"),
                      [&](std::shared_ptr<tressok::JALoginObject> session, const tressok::JAErrorOpt &error) {
                          ASSERT_TRUE(session) << error->description().toStdString();
                          done = true;
                      });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        delegate->events.clear();
        server.clearRequests();
    }

    platform::Settings &settings() { return m_settings->settings(); }
    platform::MemorySecretStore &keychain() { return *m_keychain; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    static bool waitFor(const std::function<bool()> &condition, int ms = 10000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<platform::ScopedSettingsFile> m_settings;
    std::shared_ptr<platform::MemorySecretStore> m_keychain;
    std::unique_ptr<platform::ScopedSecretStore> m_keychainGuard;
    JiraServer server{QStringLiteral("/jira")};
    JiraServer foreign;
    std::unique_ptr<tressok::JAController> client;
    std::shared_ptr<RecordingDelegate> delegate;
};

} // namespace zk::test
