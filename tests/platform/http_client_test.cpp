#include "platform/net/http_client.h"
#include "support/https_test_server.h"
#include "support/virtual_time.h"

#include <QTcpServer>
#include <gtest/gtest.h>

using namespace voltaro;
using test::HttpsTestServer;
using test::ServedReply;

namespace {

class HttpClientTest : public test::VirtualTimeTest {
protected:
    void SetUp() override
    {
        QString why;
        if (!server.listen(why))
            GTEST_SKIP() << why.toStdString();
    }

    // Starts a request as a task; `outcome` is set when it ends.
    Task<HttpResponse> start(HttpClient& with, HttpRequest request, std::optional<Result<HttpResponse>>& outcome)
    {
        auto task = with.send(std::move(request));
        task.start([&outcome](Result<HttpResponse> r) { outcome.emplace(std::move(r)); });
        return task;
    }

    Result<HttpResponse> fetch(HttpRequest request, HttpClient* with = nullptr)
    {
        std::optional<Result<HttpResponse>> outcome;
        auto task = start(with ? *with : client, std::move(request), outcome);
        if (!test::pumpUntil(runtime(), [&] { return outcome.has_value(); }))
            return Error(ErrorKind::Failed, QStringLiteral("the test gave up waiting"));
        return std::move(*outcome);
    }

    static HttpRequest get(QUrl url) { return HttpRequest {.url = std::move(url)}; }

    HttpsTestServer server;
    HttpClient client {{.extraTrustedAuthorities = {HttpsTestServer::testAuthority()}}};
};

TEST_F(HttpClientTest, SendsTheRequestAndReturnsTheResponse)
{
    server.route("/api/items", ServedReply {.status = 201, .body = "created", .headers = {{"X-Reply", "yes"}}});
    const auto result = fetch({.method = "PUT",
        .url = server.url("/api/items?id=7&kind=a"),
        .headers = {{"Content-Type", "application/json"}, {"X-Token", "abc"}},
        .body = R"({"a":1})"});
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    EXPECT_EQ(result->status, 201);
    EXPECT_EQ(result->body, "created");
    EXPECT_EQ(result->header("x-reply"), "yes");

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& seen = server.requests()[0];
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.path, "/api/items");
    EXPECT_EQ(seen.query, "id=7&kind=a");
    EXPECT_EQ(seen.header("x-token"), "abc");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    EXPECT_EQ(seen.body, R"({"a":1})");
}

// No cookie jar: a cookie the server sets is not sent back.
TEST_F(HttpClientTest, KeepsNoCookies)
{
    server.route("/login", ServedReply {.headers = {{"Set-Cookie", "session=1; Secure"}}});
    ASSERT_TRUE(fetch(get(server.url("/login"))).ok());
    ASSERT_TRUE(fetch(get(server.url("/login"))).ok());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(server.requests()[1].header("Cookie").isEmpty());
}

TEST_F(HttpClientTest, ErrorStatusesAreResponses)
{
    for (int status : {400, 401, 403, 404, 409, 429, 500, 502, 503}) {
        SCOPED_TRACE(status);
        server.route("/status", ServedReply {.status = status, .body = "why"});
        const auto result = fetch(get(server.url("/status")));
        ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(result->body, "why");
    }
}

TEST_F(HttpClientTest, FailuresHaveTheirOwnKinds)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    server.route("/drop", ServedReply {.dropConnection = true});
    server.route("/cut", ServedReply {.body = "partial", .declaredLength = 100});
    server.route("/big", ServedReply {.body = QByteArray(1001, 'x')});
    server.route("/fits", ServedReply {.body = QByteArray(1000, 'x')});
    server.route("/big-unannounced", ServedReply {.body = QByteArray(100000, 'x'), .omitLength = true});
    server.route("/to-http",
        ServedReply {.status = 302,
            .headers = {{"Location", QStringLiteral("http://127.0.0.1:%1/fits").arg(server.port()).toUtf8()}}});
    server.route("/to-https", ServedReply {.status = 302, .headers = {{"Location", server.url("/fits").toEncoded()}}});

    HttpClient trustsOnlyTheSystem;
    struct Case {
        const char* name;
        HttpRequest request;
        std::optional<ErrorKind> error; // none: a 200
        HttpClient* with = nullptr;
    };
    const Case cases[] = {
        {"dropped connection", get(server.url("/drop")), ErrorKind::Network},
        {"cut-off body", get(server.url("/cut")), ErrorKind::Network},
        {"body over the cap", {.url = server.url("/big"), .maxBodyBytes = 1000}, ErrorKind::TooLarge},
        {"body over the cap, no length given", {.url = server.url("/big-unannounced"), .maxBodyBytes = 1000},
            ErrorKind::TooLarge},
        {"body at the cap", {.url = server.url("/fits"), .maxBodyBytes = 1000}, std::nullopt},
        {"redirect to http", get(server.url("/to-http")), ErrorKind::RedirectRefused},
        {"redirect within https", get(server.url("/to-https")), std::nullopt},
        {"untrusted certificate", get(server.url("/fits")), ErrorKind::TlsFailure, &trustsOnlyTheSystem},
        {"refused connection", get(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(closedPort))),
            ErrorKind::ConnectionRefused},
        {"plain http", get(QUrl(QStringLiteral("http://127.0.0.1:%1/fits").arg(server.port()))),
            ErrorKind::InvalidArgument},
        {"no host", get(QUrl(QStringLiteral("https:///fits"))), ErrorKind::InvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = fetch(c.request, c.with);
        if (c.error) {
            ASSERT_FALSE(result.ok()) << result->status;
            EXPECT_EQ(result.error().kind(), *c.error) << result.error().description().toStdString();
        } else {
            ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
            EXPECT_EQ(result->status, 200);
            EXPECT_EQ(result->body.size(), 1000);
        }
    }
    // Only the request at the cap and the https redirect reached it: the http redirect was not
    // followed, and neither the plain-http request nor the untrusting client got through.
    EXPECT_EQ(std::count_if(
                  server.requests().begin(), server.requests().end(), [](const auto& r) { return r.path == "/fits"; }),
        2);
}

// The time-out runs on the runtime's clock (virtual here) and aborts the request; so does a
// cancellation.
TEST_F(HttpClientTest, TimeOutAndCancellationAbortTheRequest)
{
    server.route("/slow", ServedReply {.body = "late", .delaySeconds = 60});
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "timed out");
        const std::size_t before = server.requests().size();
        std::optional<Result<HttpResponse>> outcome;
        auto task = start(client, {.url = server.url("/slow"), .timeoutSeconds = 5}, outcome);
        ASSERT_TRUE(test::pumpUntil(runtime(), [&] { return server.requests().size() == before + 1; }));
        if (cancel) {
            advance(1);
            task.cancel();
        } else {
            advance(4.999);
            EXPECT_FALSE(outcome);
            advance(0.001);
        }
        ASSERT_TRUE(test::pumpUntil(runtime(), [&] { return outcome.has_value(); }));
        ASSERT_FALSE(outcome->ok());
        EXPECT_EQ(outcome->error().kind(), cancel ? ErrorKind::Cancelled : ErrorKind::TimedOut);
        // The client hung up; the server would still be waiting to answer.
        EXPECT_TRUE(test::pumpUntil(runtime(), [&] { return server.openConnectionCount() == 0; }));
    }
    advance(120); // the server's late answers meet closed connections
}

} // namespace
