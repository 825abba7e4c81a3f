// The data operations of the Jira client against the loopback server: current user and avatar,
// issue with its attachments, upload and download.
#include "tests/jira/JiraTestFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <thread>

using namespace tressok;
using zk::test::JiraServer;
using zk::test::JiraTest;

namespace {
struct DownloadReport {
    qint64 first;
    qint64 second;
    // An absent error means the report carries no failure; ended() treats a present one as the end
    // of the download.
    JAErrorOpt error;
    bool finished;
};

// Truncates any earlier content at the path; ASSERT_TRUE in a void helper only leaves this helper
// on failure, so the calling test goes on and fails later on its own checks.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as "<missing>", so comparing with expected bytes fails
// visibly instead of matching an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

TEST(JAModel, AttachmentDatesSizesAndEmptyReplies)
{
    // Each case pairs a creation time with its expected UTC text, or an empty string where no date
    // is expected: with a fraction, 10:20:30.123+0300 becomes 07:20:30.123Z and 10:20:30.5-0130
    // becomes 11:50:30.500Z; whole seconds or another format give no date.
    const struct {
        const char *created;
        const char *utc;  // empty: no date
    } dates[] = {
        {"2017-03-15T10:20:30.123+0300", "2017-03-15T07:20:30.123Z"},
        {"2017-03-15T10:20:30.5-0130", "2017-03-15T11:50:30.500Z"},
        {"2017-03-15T10:20:30+0300", ""},
        {"15.03.2017 10:20", ""},
    };
    for (const auto &d : dates) {
        const auto date = JAAttachmentObject::parseDate(QString::fromUtf8(d.created));
        // An absent date compares as an empty QString against the empty expected text, so one
        // check covers both outcomes.
        EXPECT_EQ(date ? date->toString(Qt::ISODateWithMs) : QString(), QString::fromUtf8(d.utc)) << d.created;
    }
    // Sizes are accepted as a JSON number or a numeric string; a missing member, text that is not
    // a number, or a negative number gives 0.
    const struct {
        QJsonValue size;
        quint64 expected;
    } sizes[] = {{QJsonValue(2048.0), 2048}, {QJsonValue(QStringLiteral("4096")), 4096},
                 {QJsonValue(QJsonValue::Undefined), 0}, {QJsonValue(QStringLiteral("big")), 0}, {QJsonValue(-5.0), 0}};
    for (const auto &s : sizes) {
        QJsonObject json{{QStringLiteral("filename"), QStringLiteral("a.vornic")}};
        // The Undefined case is skipped here, so that object has no size member at all.
        if (!s.size.isUndefined())
            json.insert(QStringLiteral("size"), s.size);
        EXPECT_EQ(JAAttachmentObject(json).size(), s.expected);
    }
    // An issue without a fields object, or with an empty one, yields an empty attachment list
    // rather than a failure.
    EXPECT_TRUE(JAIssueObject(QJsonObject{}).attachments().isEmpty());
    EXPECT_TRUE(JAIssueObject(QJsonObject{{QStringLiteral("fields"), QJsonObject{}}}).attachments().isEmpty());
    // A user built from an array instead of an object reports a null name and a null avatar
    // address.
    const JAUser nobody(QJsonArray{1, 2});
    EXPECT_TRUE(nobody.name().isNull());
    EXPECT_TRUE(nobody.avatarUrl().isNull());
}

TEST(JAModel, JsonFragmentsAndIssueKeys)
{
    // A lone JSON string or number is accepted; value_or turns a failed parse into a null
    // QJsonValue, which cannot equal the expected one.
    EXPECT_EQ(JAController::jsonSerialization("\"text\"").value_or(QJsonValue()), QJsonValue(QStringLiteral("text")));
    EXPECT_EQ(JAController::jsonSerialization("42").value_or(QJsonValue()), QJsonValue(42));
    // Markup, two comma-separated values and empty input each give no value.
    EXPECT_FALSE(JAController::jsonSerialization("<html>"));
    EXPECT_FALSE(JAController::jsonSerialization("1, 2"));
    EXPECT_FALSE(JAController::jsonSerialization(""));
    // Accepted keys hold letters, including non-ASCII ones, digits, underscores and hyphens.
    for (const char *good : {"PROJ-123", "ab_c-1", "\u00C4RGER-7"})
        EXPECT_TRUE(JAController::isValidIssueKey(QString::fromUtf8(good))) << good;
    // Rejected: empty, spaces, dots with slashes, slashes, query and fragment marks, percent
    // escapes and line breaks, all of which would alter a request path if placed in it.
    for (const char *bad : {"", "PROJ 1", "../x", "A/B", "A?b=1", "A%2F", "A#1", "A\n1"})
        EXPECT_FALSE(JAController::isValidIssueKey(QString::fromUtf8(bad))) << bad;
}

TEST_F(JiraTest, CurrentUserAndAvatarNeverShowTheCookieToAForeignHost)
{
    // alice's avatar lies on another host; bob's on the server itself.
    QImage image(4, 4, QImage::Format_RGB32);
    // A 4x4 red PNG is saved and served by the foreign host, so the avatar fetch returns a real
    // image that QImage can read.
    image.fill(Qt::red);
    image.save(path(QStringLiteral("a.png")));
    foreign.setStaticFile(QStringLiteral("/avatars/alice.png"), readFile(path(QStringLiteral("a.png"))), "image/png");
    // The password holds a space and a double quote; logIn must still succeed with it.
    server.addUser({QStringLiteral("alice"), QStringLiteral("pa55 w\"rd"), QStringLiteral("Alice Doe"),
                    QStringLiteral("alice@example.com"), QStringLiteral("alice"), QStringLiteral("Europe/Berlin"),
                    foreign.baseUrl() + QStringLiteral("avatars/alice.png")});
    logIn();

    std::shared_ptr<JAUser> user;
    bool done = false;
    // The callback sets done; waitFor runs until it is set, so the checks below see the filled
    // user.
    client->getCurrentUser([&](auto got, const JAErrorOpt &) {
        user = got;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(user);
    EXPECT_EQ(user->name(), QStringLiteral("alice"));
    EXPECT_EQ(user->displayName(), QStringLiteral("Alice Doe"));
    EXPECT_EQ(user->email(), QStringLiteral("alice@example.com"));
    EXPECT_EQ(user->timeZone(), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(user->avatarUrl(), foreign.baseUrl() + QStringLiteral("avatars/alice.png"));
    // The current-user request to the Jira server carried the session cookie set by logIn.
    EXPECT_TRUE(server.requests().last().header("cookie").contains("JSESSIONID="));

    QByteArray bytes;
    done = false;
    // The avatar address points at the foreign host: the GET must succeed, and that host's only
    // request must carry no cookie header.
    client->sendGetRequest(user->avatarUrl(), [&](const QByteArray &reply, const JAErrorOpt &error, const JAResponse &) {
        EXPECT_FALSE(error);
        bytes = reply;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(QImage::fromData(bytes).isNull());
    ASSERT_EQ(foreign.requests().size(), 1);
    EXPECT_TRUE(foreign.requests()[0].header("cookie").isEmpty());

    // A non-http address is refused without a request.
    done = false;
    // A file: address is reported as an error through the callback; the test only waits for that
    // report.
    client->sendGetRequest(QStringLiteral("file:///etc/passwd"), [&](const QByteArray &, const JAErrorOpt &error, const JAResponse &) {
        EXPECT_TRUE(error);
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

TEST_F(JiraTest, IssueWithAttachmentsAndRefusedKeys)
{
    // a has content but no size, and its size is expected to be 3, the length of "aaa"; b gives
    // its size as the string "1234" and a time without a fraction, which gives no date.
    JiraServer::Attachment a;
    a.filename = QStringLiteral("A.vornic");
    a.content = "aaa";
    a.created = QStringLiteral("2017-03-15T10:20:30.123+0300");
    JiraServer::Attachment b;
    b.filename = QStringLiteral("B.txt");
    b.created = QStringLiteral("2017-03-16T10:20:30+0300");
    b.size = QStringLiteral("1234");
    server.addIssue(QStringLiteral("PROJ-1"), {a, b});
    logIn();

    std::shared_ptr<JAIssueObject> issue;
    JAErrorOpt failure;
    bool done = false;
    // issue and failure are reset before every request, so a value left from the previous key
    // cannot pass the checks; the ASSERT inside the lambda only leaves the lambda.
    auto fetch = [&](const QString &key) {
        done = false;
        issue.reset();
        failure.reset();
        client->getIssueObject(key, [&](auto got, const JAErrorOpt &error) {
            issue = got;
            failure = error;
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done; }));
    };
    fetch(QStringLiteral("PROJ-1"));
    ASSERT_TRUE(issue);
    ASSERT_EQ(issue->attachments().size(), 2);
    const auto &first = *issue->attachments()[0];
    EXPECT_EQ(first.name(), QStringLiteral("A.vornic"));
    EXPECT_EQ(first.size(), 3u);
    ASSERT_TRUE(first.date());
    EXPECT_EQ(first.date()->toString(Qt::ISODateWithMs), QStringLiteral("2017-03-15T07:20:30.123Z"));
    EXPECT_TRUE(first.downloadLink().startsWith(server.baseUrl() + QStringLiteral("secure/attachment/")));
    EXPECT_TRUE(first.ID().isString());
    EXPECT_EQ(issue->attachments()[1]->size(), 1234u);
    EXPECT_FALSE(issue->attachments()[1]->date());

    // For an unknown key the server's 404 and its message reach the error's code and description.
    fetch(QStringLiteral("NOPE-9"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), 404);
    EXPECT_EQ(failure->description(), QStringLiteral("Issue Does Not Exist"));

    // Cleared so the check after the loop shows that none of the refused keys produced any
    // request.
    server.clearRequests();
    // A path that climbs back to the session endpoint, a key with a query, a space and an empty
    // key are each refused on the client side with InvalidIssueKey.
    for (const char *bad : {"../../rest/auth/1/session", "PROJ-1?expand=x", "PROJ 1", ""}) {
        fetch(QString::fromUtf8(bad));
        ASSERT_TRUE(failure) << bad;
        EXPECT_EQ(failure->code(), JAError::InvalidIssueKey);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(JiraTest, UploadSendsAByteExactMultipartBodyWithAQuotedName)
{
    server.addIssue(QStringLiteral("PROJ-1"));
    logIn();
    // 300 KiB of i*7 cut to a byte: any dropped, repeated or changed byte shifts or breaks the
    // pattern and fails the exact body comparison.
    QByteArray content(300 * 1024, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    writeFile(path(QStringLiteral("up.vornic")), content);

    // The name holds double quotes, a backslash and a CR LF pair.
    const QString name = QStringLiteral("my \"big\" file\\v2\r\n.vornic");
    QList<QPair<qint64, qint64>> progress;
    bool done = false;
    JAErrorOpt result;
    client->uploadFileInIssue(path(QStringLiteral("up.vornic")), name, QStringLiteral("PROJ-1"),
                              [&](const JAErrorOpt &error) {
                                  result = error;
                                  done = true;
                              },
                              [&](qint64 sent, qint64 total) { progress.append({sent, total}); });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // gtest evaluates the streamed message only when the check fails, that is only when result is
    // set, so description() is reached only then.
    EXPECT_FALSE(result) << result->description().toStdString();

    // The name between quote marks as it stands (no backslash added), without the line break.
    const QByteArray boundary("-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-x-X-16f8d24075108476");
    // One part: boundary line, two header lines, blank line, the content, then CR LF and the
    // closing boundary; the CR LF inside the name is dropped while quotes and backslash stay as
    // they are.
    const QByteArray expected = "--" + boundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"file\"; filename=\"my \"big\" file\\v2.vornic\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n" +
                                content + "\r\n--" + boundary + "--\r\n";
    const auto posts = server.requestsTo(QStringLiteral("/attachments"));
    ASSERT_EQ(posts.size(), 1);
    // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both 300 KiB
    // bodies.
    EXPECT_TRUE(posts[0].body == expected);
    EXPECT_EQ(posts[0].header("x-atlassian-token"), QByteArray("no-check"));
    EXPECT_EQ(posts[0].header("content-type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_TRUE(posts[0].header("cookie").contains("JSESSIONID="));
    // The server read the part back to the same name and the same bytes.
    ASSERT_EQ(server.attachments(QStringLiteral("PROJ-1")).size(), 1);
    EXPECT_EQ(server.attachments(QStringLiteral("PROJ-1"))[0].filename, QStringLiteral("my \"big\" file\\v2.vornic"));
    EXPECT_EQ(server.attachments(QStringLiteral("PROJ-1"))[0].content, content);
    ASSERT_FALSE(progress.isEmpty());
    // The last progress report counts the whole request body, headers and boundaries included, as
    // both sent and total, not just the file size.
    EXPECT_EQ(progress.last(), qMakePair(qint64(expected.size()), qint64(expected.size())));

    // The progress callback belongs to that upload alone: a later request doesn't reach it.
    const auto reports = progress.size();
    logIn();
    EXPECT_EQ(progress.size(), reports);
}

// The loopback server reads a part's file name as Jira's Commons FileUpload parameter parser does,
// not as the multipart standard would have it: backslashes stay, an unquoted name ends at ";".
TEST(JiraServerParsing, FileNamesAreReadAsCommonsFileUploadReadsThem)
{
    // Each case gives a Content-Disposition value and the name the loopback parser should read
    // from it: backslashes stay, an unquoted value ends at ";", a quoted one may hold ";", encoded
    // forms yield the decoded name, and no filename parameter gives no value.
    const struct {
        const char *disposition;
        const char *name;  // nullptr: no file name
    } cases[] = {
        {R"(form-data; name="file"; filename="my \"q\" file.vornic")", R"(my \"q\" file.vornic)"},
        {R"(form-data; name="file"; filename="my "q" file.vornic")", R"(my "q" file.vornic)"},
        {R"(form-data; name="file"; filename=a b;c.vornic)", "a b"},
        {R"(form-data; name="file"; filename="a;b.vornic")", "a;b.vornic"},
        {R"(form-data; name="file"; filename="x"y;z.vornic")", R"("x"y)"},
        {R"(form-data; name="file"; filename="  pad.vornic ")", "  pad.vornic "},
        {R"(form-data; name="file"; filename="=?UTF-8?B?w4RyZ2VyLnZvcm5pYw==?=")", "\u00C4rger.vornic"},
        {R"(form-data; name="file"; filename*=UTF-8''%C3%84rger%20x.vornic)", "\u00C4rger x.vornic"},
        {R"(form-data; name="file")", nullptr},
    };
    for (const auto &c : cases) {
        // fieldNameOf must still give "file" in every case, so no filename form disturbs reading
        // the name parameter.
        const auto name = zk::test::JiraServer::fileNameOf(QByteArray(c.disposition));
        EXPECT_EQ(name.has_value(), c.name != nullptr) << c.disposition;
        // Compared only when both exist; a mismatch in presence is already reported on the line
        // above.
        if (name && c.name) {
            EXPECT_EQ(*name, QString::fromUtf8(c.name)) << c.disposition;
        }
        EXPECT_EQ(zk::test::JiraServer::fieldNameOf(QByteArray(c.disposition)), QStringLiteral("file")) << c.disposition;
    }
}

// Every attachment name reaches the server unchanged, as a Jira server reads it back, whatever it
// holds; only control characters are left out, so that no line break can enter the header.
TEST_F(JiraTest, AttachmentNamesArriveUnchanged)
{
    server.addIssue(QStringLiteral("PROJ-1"));
    logIn();
    writeFile(path(QStringLiteral("f.vornic")), "bytes");
    // Every name is expected back exactly as sent, encoded-word text included, except the last,
    // whose tab, CR and LF are dropped.
    const struct {
        const char *name;
        const char *stored;  // nullptr: the name itself
    } cases[] = {
        {"plain.vornic", nullptr},
        {"my \"q\" file.vornic", nullptr},
        {"back\\slash\\.vornic", nullptr},
        {"ends in a backslash\\", nullptr},
        {"\\\"escaped\\\".vornic", nullptr},
        {"semi;colon.vornic", nullptr},
        {"a\"b;c.vornic", nullptr},
        {"a;b\"c;d\".vornic", nullptr},
        {"\"whole\"", nullptr},
        {"x=y; filename=z.vornic", nullptr},
        {"=?UTF-8?B?QQ==?=.vornic", nullptr},
        {"\u00C4rger \u2013 \u8A2D\u8A08.vornic", nullptr},
        {"  spaced out  ", nullptr},
        {"tab\tand\r\nbreak.vornic", "tabandbreak.vornic"},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // Cleared for each case so the first recorded upload below belongs to this name.
        server.clearRequests();
        bool done = false;
        JAErrorOpt result;
        client->uploadFileInIssue(path(QStringLiteral("f.vornic")), name, QStringLiteral("PROJ-1"),
                                  [&](const JAErrorOpt &error) {
                                      result = error;
                                      done = true;
                                  },
                                  {});
        ASSERT_TRUE(waitFor([&] { return done; })) << c.name;
        EXPECT_FALSE(result) << c.name;
        const auto stored = server.attachments(QStringLiteral("PROJ-1"));
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.last().filename, c.stored ? QString::fromUtf8(c.stored) : name) << c.name;
        EXPECT_EQ(stored.last().content, QByteArray("bytes")) << c.name;
        // The part's head is one line per header.
        const QByteArray body = server.requestsTo(QStringLiteral("/attachments")).value(0).body;
        // The head is the boundary line plus two header lines, so exactly two CR and two LF mean
        // that no character of the name started a new line.
        const QByteArray head = body.left(body.indexOf("\r\n\r\n"));
        EXPECT_EQ(head.count('\n'), 2) << c.name;
        EXPECT_EQ(head.count('\r'), 2) << c.name;
    }
}

// The multipart request without file bytes is the closing line alone, and is still sent; with
// empty file bytes it carries an empty file part.
TEST_F(JiraTest, MultipartRequestWithoutFileBytesIsTheClosingLineAlone)
{
    server.addIssue(QStringLiteral("PROJ-1"));
    logIn();
    // Taken from the client, so the expected bodies follow whatever boundary it uses.
    const QByteArray boundary = JAController::multipartBoundary();
    // Without data the body is the closing delimiter alone and the server answers 400; with empty
    // data a part with empty content is sent and accepted with 200.
    const struct {
        const char *label;
        std::optional<QByteArray> data;
        QByteArray body;
        int status;
    } cases[] = {
        {"no bytes", std::nullopt, "--" + boundary + "--\r\n", 400},
        {"empty bytes", QByteArray(""),
         "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e.vornic\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n\r\n--" + boundary + "--\r\n",
         200},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        bool done = false;
        JAResponse response;
        // The bytes come from c.data rather than from disk; e.vornic is never written in this
        // test.
        client->uploadImageDouble2(server.baseUrl() + QStringLiteral("rest/api/2/issue/PROJ-1/attachments"),
                                   path(QStringLiteral("e.vornic")), QStringLiteral("e.vornic"), c.data,
                                   [&](const QByteArray &, const JAErrorOpt &, const JAResponse &got) {
                                       response = got;
                                       done = true;
                                   });
        ASSERT_TRUE(waitFor([&] { return done; })) << c.label;
        // The body built on its own by multipartBody must equal what actually reached the server.
        EXPECT_EQ(JAController::multipartBody(QStringLiteral("e.vornic"), c.data), c.body) << c.label;
        const auto posts = server.requestsTo(QStringLiteral("/attachments"));
        ASSERT_EQ(posts.size(), 1) << c.label;
        EXPECT_EQ(posts[0].body, c.body) << c.label;
        // The content-length header matches the body size, also for the body that is only the
        // closing line.
        EXPECT_EQ(posts[0].header("content-length"), QByteArray::number(c.body.size())) << c.label;
        EXPECT_EQ(response.status, c.status) << c.label;
    }
}

TEST_F(JiraTest, UploadResultTable)
{
    server.addIssue(QStringLiteral("PROJ-1"));
    logIn();
    writeFile(path(QStringLiteral("f.vornic")), "bytes");
    // The table shows a JSON array with a 2xx status as success, any JSON object as an error
    // whatever its status, and HTML, an empty body or a 500 as "Fatal error" carrying the HTTP
    // status as code.
    const struct {
        const char *label;
        int status;        // 0: the server answers normally
        QByteArray body;
        QByteArray type;
        const char *key;
        const char *file;
        const char *domain;  // nullptr: success
        int code;
    } cases[] = {
        {"created", 0, {}, {}, "PROJ-1", "f.vornic", nullptr, 0},
        {"empty array", 200, "[]", "application/json", "PROJ-1", "f.vornic", nullptr, 0},
        {"error object", 400, R"({"error":"Too big","errorMessages":[]})", "application/json", "PROJ-1", "f.vornic", "Too big", 400},
        // The domain is the "error" member as text: nothing for a missing or null one, else its JSON text.
        {"empty object", 200, "{}", "application/json", "PROJ-1", "f.vornic", "(null)", 200},
        {"null error", 400, R"({"error":null})", "application/json", "PROJ-1", "f.vornic", "(null)", 400},
        {"number error", 413, R"({"error":413})", "application/json", "PROJ-1", "f.vornic", "413", 413},
        {"object error", 400, R"({"error":{"reason":"quota","max":10}})", "application/json", "PROJ-1", "f.vornic",
         R"({"max":10,"reason":"quota"})", 400},
        {"array error", 400, R"({"error":["a",1.5,true]})", "application/json", "PROJ-1", "f.vornic", R"(["a",1.5,true])", 400},
        {"array with 500", 500, "[]", "application/json", "PROJ-1", "f.vornic", "Fatal error", 500},
        {"html", 200, "<html></html>", "text/html", "PROJ-1", "f.vornic", "Fatal error", 200},
        {"empty", 502, {}, "text/plain", "PROJ-1", "f.vornic", "Fatal error", 502},
        {"no such issue", 0, {}, {}, "NOPE-1", "f.vornic", "(null)", 404},
        {"bad key", 0, {}, {}, "PROJ 1", "f.vornic", "Jira input", JAError::InvalidIssueKey},
        {"unreadable file", 0, {}, {}, "PROJ-1", "missing.vornic", "File error", 0},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        // failNext makes the next attachments request answer with the given status, body and
        // content type instead of the normal reply.
        if (c.status)
            server.failNext(QStringLiteral("/attachments"), c.status, c.body, c.type);
        bool done = false;
        JAErrorOpt result;
        client->uploadFileInIssue(path(QString::fromUtf8(c.file)), QStringLiteral("f.vornic"), QString::fromUtf8(c.key),
                                  [&](const JAErrorOpt &error) {
                                      result = error;
                                      done = true;
                                  },
                                  {});
        ASSERT_TRUE(waitFor([&] { return done; })) << c.label;
        if (!c.domain) {
            EXPECT_FALSE(result) << c.label;
            continue;
        }
        ASSERT_TRUE(result) << c.label;
        EXPECT_EQ(result->domain(), QString::fromUtf8(c.domain)) << c.label;
        EXPECT_EQ(result->code(), c.code) << c.label;
        // For object bodies the error's details hold the parsed JSON object as received.
        if (c.body.startsWith('{'))
            EXPECT_EQ(result->details(), QJsonDocument::fromJson(c.body).object()) << c.label;
        // A bad key and an unreadable file are found before sending, so no request reaches the
        // server; the unknown issue instead gets the server's real 404.
        if (result->domain() == kInputErrorDomain || result->domain() == kFileErrorDomain) {
            EXPECT_TRUE(server.requests().isEmpty()) << c.label;
        }
    }
}

TEST_F(JiraTest, UploadCanBeCancelledAndStartedFromAnotherThread)
{
    server.addIssue(QStringLiteral("PROJ-1"));
    logIn();
    writeFile(path(QStringLiteral("f.vornic")), "bytes");
    // The next attachments request is held open, so the upload is still in flight when it is
    // cancelled.
    server.stallNext(QStringLiteral("/attachments"));
    bool done = false;
    JAErrorOpt result;
    // The upload is started from another thread that is joined before waiting, and the request
    // must still reach the server.
    std::thread starter([&] {
        client->uploadFileInIssue(path(QStringLiteral("f.vornic")), QStringLiteral("f.vornic"), QStringLiteral("PROJ-1"),
                                  [&](const JAErrorOpt &error) {
                                      result = error;
                                      done = true;
                                  },
                                  {});
    });
    starter.join();
    ASSERT_TRUE(waitFor([&] { return !server.requestsTo(QStringLiteral("/attachments")).isEmpty(); }));
    // The cancellation is reported later through the event loop: done is still false right after
    // cancelUpload returns.
    client->cancelUpload();
    EXPECT_FALSE(done) << "reported inside cancelUpload";
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isCancelled());
}

class JiraDownloadTest : public JiraTest {
protected:
    void SetUp() override
    {
        JiraTest::SetUp();
        content = QByteArray(256 * 1024, 'x');
        // The link of the single 256 KiB attachment; every download test starts from it and saves
        // to savePath.
        link = addOneAttachment(content);
        savePath = path(QStringLiteral("A.vornic.vornic"));
        logIn();
    }

    void start(const QString &address)
    {
        // Each download starts with an empty report list; the callback captures this, so it stays
        // valid for the fixture's lifetime.
        reports.clear();
        client->downloadFile(address, [this](qint64 a, qint64 b, const JAErrorOpt &error, bool finished) {
            reports.append({a, b, error, finished});
        }, savePath);
    }
    // The download has ended once its last report is finished or carries an error.
    bool ended() const { return !reports.isEmpty() && (reports.last().finished || reports.last().error); }

    QByteArray content;
    QString link;
    QString savePath;
    QList<DownloadReport> reports;
};

TEST_F(JiraDownloadTest, DownloadReportsProgressAndReplacesTheFileOnceWhole)
{
    // Old content at the save path must be replaced only once the new download is whole.
    writeFile(savePath, "the previous download");
    // The server sends the content paced in 32 KiB pieces, so several progress reports come before
    // the end.
    server.setContentPacing(32 * 1024, 5);
    start(link);
    ASSERT_TRUE(waitFor([&] { return ended(); }));
    // The reply has finished: a report after the end could only be a queued one.
    zk::test::drainEvents();
    // At least two progress reports plus the end report.
    ASSERT_GE(reports.size(), 3);
    qint64 total = 0;
    // In every report but the last, first is that step's bytes and second the running total: steps
    // of 32768 and 32768 give totals 32768 and 65536.
    for (int i = 0; i + 1 < reports.size(); ++i) {
        total += reports[i].first;
        EXPECT_EQ(reports[i].second, total);
        EXPECT_FALSE(reports[i].finished);
        EXPECT_FALSE(reports[i].error);
    }
    EXPECT_EQ(total, content.size());
    EXPECT_TRUE(reports.last().finished);
    // A successful end report carries 100 as its first value.
    EXPECT_EQ(reports.last().first, 100);
    EXPECT_FALSE(reports.last().error);
    EXPECT_TRUE(readFile(savePath) == content);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/secure/attachment/")).last().header("cookie").contains("JSESSIONID="));
    // The file count stays at two, so no partial file remains beside the saved one.
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files).size(), 2) << "no partial files are left";
}

// Jira Cloud answers an attachment address with a redirect to its media host: the download follows
// it, but the session cookie stays with the Jira server.
TEST_F(JiraDownloadTest, ARedirectToAMediaHostIsFollowedWithoutTheSession)
{
    // The foreign host serves the same bytes; the Jira server answers the next attachment request
    // with a redirect there.
    foreign.setStaticFile(QStringLiteral("/media/A.vornic"), content, "application/octet-stream");
    server.redirectNext(QStringLiteral("/secure/attachment/"), foreign.baseUrl() + QStringLiteral("media/A.vornic"));
    start(link);
    ASSERT_TRUE(waitFor([&] { return ended(); }));
    EXPECT_FALSE(reports.last().error) << reports.last().error->description().toStdString();
    EXPECT_TRUE(readFile(savePath) == content);
    // The first hop to the Jira server carried the session cookie, and the media host's single
    // request must not.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/secure/attachment/")).last().header("cookie").contains("JSESSIONID="));
    ASSERT_EQ(foreign.requests().size(), 1);
    EXPECT_FALSE(foreign.requests()[0].header("cookie").contains("JSESSIONID")) << foreign.requests()[0].header("cookie").toStdString();
}

// A redirect may lead the download only to an https address or back to this computer: plain http
// to another computer is refused before anything is sent there, and a loop ends at the hop limit.
TEST_F(JiraDownloadTest, RedirectsToPlainHttpElsewhereAndRedirectLoopsAreRefused)
{
    // Plain http to another computer is refused after the single first request; the loop redirects
    // to the link itself 50 times, and the client stops after 11 requests: the first and ten hops.
    const struct {
        const char *label;
        QString location;
        int times;     // how many answers redirect
        int requests;  // requests the Jira server gets: the first and the hops followed
    } cases[] = {
        {"plain http on another computer", QStringLiteral("http://jira-media.invalid/media/A.vornic"), 1, 1},
        {"a loop", link, 50, 11},
    };
    for (const auto &c : cases) {
        writeFile(savePath, "the previous download");
        server.clearRequests();
        // Faults are cleared for each case so redirects one case leaves unused cannot reach the
        // next.
        server.clearFaults();
        server.redirectNext(QStringLiteral("/secure/attachment/"), c.location, c.times);
        start(link);
        ASSERT_TRUE(waitFor([&] { return ended(); })) << c.label;
        const auto &last = reports.last();
        ASSERT_TRUE(last.error) << c.label;
        EXPECT_FALSE(last.finished) << c.label;
        // The client's own refusal, not a failed attempt to reach the address.
        EXPECT_EQ(last.error->domain().toStdString(), kFatalErrorDomain.toStdString()) << c.label << ": " << last.error->description().toStdString();
        // Both refusals report 302 as their code.
        EXPECT_EQ(last.error->code(), 302) << c.label;
        EXPECT_EQ(server.requestsTo(QStringLiteral("/secure/attachment/")).size(), c.requests) << c.label;
        EXPECT_EQ(readFile(savePath), QByteArray("the previous download")) << c.label;
    }
    // The foreign host is never reached, and a .invalid host name cannot resolve.
    EXPECT_TRUE(foreign.requests().isEmpty());
}

TEST_F(JiraDownloadTest, FailedCancelledAndCutDownloadsLeaveTheOldFile)
{
    const struct {
        const char *label;
        std::function<void(JiraServer &)> arrange;
        bool cancel;
    } cases[] = {
        {"404", [](JiraServer &s) { s.failNext(QStringLiteral("/secure/"), 404, R"({"errorMessages":["gone"]})"); }, false},
        {"cut short", [](JiraServer &s) { s.truncateNext(QStringLiteral("/secure/"), 5); }, false},
        {"cancelled", [](JiraServer &s) { s.setContentPacing(8 * 1024, 20); }, true},
    };
    for (const auto &c : cases) {
        writeFile(savePath, "the previous download");
        // Pacing and faults are reset for each case, so the slow pacing of one case cannot reach
        // the next.
        server.setContentPacing(0, 0);
        server.clearFaults();
        c.arrange(server);
        start(link);
        if (c.cancel) {
            // Waits for the first progress report, so the download is under way when it is
            // cancelled.
            ASSERT_TRUE(waitFor([&] { return !reports.isEmpty(); })) << c.label;
            client->cancelDownload();
        }
        ASSERT_TRUE(waitFor([&] { return ended(); })) << c.label;
        // The reply has finished or was aborted: a second end report could only be a queued one.
        zk::test::drainEvents();
        const auto &last = reports.last();
        EXPECT_FALSE(last.finished) << c.label;
        ASSERT_TRUE(last.error) << c.label;
        // A failed or cancelled end report carries 0 and 0.
        EXPECT_EQ(last.first, 0);
        EXPECT_EQ(last.second, 0);
        EXPECT_EQ(last.error->isCancelled(), c.cancel) << c.label;
        // Only the last report may be an end report, so each download ends once.
        for (int i = 0; i + 1 < reports.size(); ++i)
            EXPECT_FALSE(reports[i].error || reports[i].finished) << c.label << ": only one end report";
        EXPECT_EQ(readFile(savePath), QByteArray("the previous download")) << c.label;
        // Two files, as before the download: the failure leaves no partial file behind.
        EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files).size(), 2) << c.label;
    }
}

TEST_F(JiraDownloadTest, ANewDownloadAbandonsTheOneBefore)
{
    // Slow pacing keeps the earlier download running when the new one starts.
    server.setContentPacing(8 * 1024, 20);
    QList<DownloadReport> earlier;
    // A separate list, so reports from the earlier download can be told apart from the new one's.
    client->downloadFile(link, [&](qint64 a, qint64 b, const JAErrorOpt &error, bool finished) {
        earlier.append({a, b, error, finished});
    }, savePath);
    ASSERT_TRUE(waitFor([&] { return !earlier.isEmpty(); }));
    const auto heard = earlier.size();
    // Normal speed for the new download, so it ends quickly.
    server.setContentPacing(0, 0);
    start(link);
    ASSERT_TRUE(waitFor([&] { return ended(); }));
    // The earlier reply was aborted before the new one started; a report it still had on its way
    // would be a queued one, and those run here.
    zk::test::drainEvents();
    // The new download finished and the save path holds its whole content.
    EXPECT_TRUE(reports.last().finished);
    EXPECT_EQ(earlier.size(), heard) << "the earlier download's callback hears nothing more";
    EXPECT_TRUE(readFile(savePath) == content);
}
