/*
 * Runs the support contact client and the form model on top of it against a local HTTPS server, so
 * real request bytes and replies are checked. A send is two posts to one path: the first fetches a
 * token and the second carries that token with the form fields, and the server tells them apart by
 * the "action" field. The fixture starts the server, points a client at its port and pumps the
 * runtime until an asynchronous send reports its outcome. The tests cover the encoding of the
 * requests, the sorting of replies into kinds of error, the time limit, and the form's state
 * before, during and after a send.
 */
#include "support/https_test_server.h"
#include "support/virtual_time.h"
#include "ui/support/support_contact_client.h"
#include "ui/support/support_form_model.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

const QString kPath = QStringLiteral("/wp-admin/admin-ajax.php");

ServedReply json(int status, const QByteArray& body, HeaderList headers = {})
{
    // Added after whatever the caller passed, so a case can supply Set-Cookie or Location and
    // still be served as JSON.
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return ServedReply {.status = status, .body = body, .headers = headers};
}

const ServedReply kNonce = json(200, R"({"success":true,"data":{"nonce":"n-123"}})");
const ServedReply kSent = json(200, R"({"success":true,"data":{"message":"Thanks"}})");

// The fields of a form body, decoded.
QMap<QString, QString> fields(const QByteArray& body)
{
    // A map drops the order of the fields, and a repeated name would keep only its last value.
    // Percent decoding leaves "+" as it is, so a space sent as "+" would not compare equal to a
    // space.
    QMap<QString, QString> result;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        result.insert(
            QString::fromLatin1(pair.left(eq)), QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
    }
    return result;
}

class SupportClientTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        QString why;
        // The skip returns from SetUp and the test body does not run, so no test reaches the
        // client while it is still null.
        if (!server.listen(why))
            GTEST_SKIP() << why.toStdString();
        // The port is known only once the server listens, which is why the client is built here.
        // The test authority is added to the trusted ones so that the server's certificate can be
        // accepted.
        client = std::make_unique<SupportContactClient>(QStringLiteral("https://127.0.0.1:%1").arg(server.port()),
            HttpClient::Options {.extraTrustedAuthorities = {HttpsTestServer::testAuthority()}});
    }
    // Answers the two posts of a send in turn, by the "action" field.
    void serve(ServedReply nonce, ServedReply form)
    {
        // Both replies are captured by value because the handler runs after this call has
        // returned. Tests call this again for the same path and count on the newest pair being the
        // one served.
        server.route(kPath, [nonce, form](const RecordedRequest& r) {
            return fields(r.body).value("action") == "voltaro_contact_nonce" ? nonce : form;
        });
    }
    Result<void> send(const QString& message = "Hello")
    {
        // Declared before the task, so it is destroyed after it and the callback's reference stays
        // valid even when the wait gives up and returns early.
        std::optional<Result<void>> outcome;
        auto task = client->send("Ann", "ann@example.org", message);
        task.start([&](Result<void> r) { outcome.emplace(std::move(r)); });
        if (!pumpUntil(runtime(), [&] { return outcome.has_value(); }))
            return Error(ErrorKind::Failed, "the test gave up waiting");
        return std::move(*outcome);
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    HttpsTestServer server;
    std::unique_ptr<SupportContactClient> client;
};

TEST_F(SupportClientTest, SendsTheTokenRequestThenTheForm)
{
    // Only the token reply sets a cookie, so a cookie on any later request must come from what the
    // client kept.
    server.route(kPath, [](const RecordedRequest& r) {
        if (fields(r.body).value("action") == "voltaro_contact_nonce")
            return json(200, R"({"success":true,"data":{"nonce":"n-123"}})", {{"Set-Cookie", "sid=abc; Path=/"}});
        return kSent;
    });
    const QString message = QStringLiteral("a b\nc&d=e+f é-._~Z9");
    auto result = send(message);
    ASSERT_TRUE(result.ok()) << result.error().description().toStdString();
    ASSERT_EQ(server.requests().size(), 2u);

    const RecordedRequest& first = server.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.body, "action=voltaro_contact_nonce");
    EXPECT_EQ(first.header("Accept"), "application/json");
    EXPECT_EQ(first.header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    const QByteArray base = QStringLiteral("https://127.0.0.1:%1").arg(server.port()).toUtf8();
    EXPECT_EQ(first.header("Origin"), base);
    EXPECT_EQ(first.header("Referer"), base + "/contact-us/");

    const RecordedRequest& second = server.requests()[1];
    const auto f = fields(second.body);
    EXPECT_EQ(f,
        (QMap<QString, QString> {{"action", "voltaro_contact_form"}, {"_nonce", "n-123"},
            {"_wp_http_referer", "/contact-us/"}, {"website_url", ""}, {"contact_name", "Ann"},
            {"contact_email", "ann@example.org"}, {"contact_subject", ""}, {"contact_message", message}}));
    // The decoded map cannot show how a character was escaped, so the raw bytes are checked too: a
    // space is %20, a newline %0A, é its two UTF-8 bytes %C3%A9, while "-._~" stay unescaped.
    EXPECT_TRUE(second.body.contains("contact_message=a%20b%0Ac%26d%3De%2Bf%20%C3%A9-._~Z9"))
        << second.body.toStdString();
    EXPECT_TRUE(second.body.contains("website_url=&") || second.body.endsWith("website_url="));
    EXPECT_EQ(second.header("Cookie"), "sid=abc") << "the first reply's cookie goes with the form";

    // A later send in the same run keeps the cookies.
    ASSERT_TRUE(send().ok());
    // Requests 0 and 1 belong to the first send, so index 2 is the second send's token request:
    // the cookie already goes with that one.
    EXPECT_EQ(server.requests()[2].header("Cookie"), "sid=abc");
}

TEST_F(SupportClientTest, RepliesAreJudgedBodyFirst)
{
    enum class Want { ok, badServerResponse, rejection, malformed };
    struct Case {
        const char* name;
        ServedReply nonce;
        ServedReply form;
        Want want;
        // Posts expected for the case: 1 when the token reply ends the send, 2 when the form was
        // posted as well.
        std::size_t requests;
        const char* rejection = "";
    };
    const ServedReply html500 {.status = 500, .body = "<html>oops</html>"};
    // The two 302 rows show the order of judgement: with a JSON body the status makes it a bad
    // server response, with an HTML body it is malformed. Likewise a refusal's text is passed on
    // at 400 just as at 200, but only from the form reply.
    const Case cases[] = {
        {"empty nonce", json(200, R"({"success":true,"data":{"nonce":""}})"), kSent, Want::badServerResponse, 1},
        {"no data", json(200, R"({"success":true,"data":null})"), kSent, Want::badServerResponse, 1},
        {"refused token, text not passed on", json(400, R"({"success":false,"data":{"message":"no"}})"), kSent,
            Want::badServerResponse, 1},
        {"refusal text at 200", kNonce, json(200, R"({"success":false,"data":{"message":"Slow down & retry"}})"),
            Want::rejection, 2, "Slow down & retry"},
        {"refusal text at 400", kNonce, json(400, R"({"success":false,"data":{"message":"Spam?"}})"), Want::rejection,
            2, "Spam?"},
        {"refusal without text", kNonce, json(400, R"({"success":false,"data":{"message":""}})"),
            Want::badServerResponse, 2},
        {"403 that says success", kNonce, json(403, R"({"success":true})"), Want::badServerResponse, 2},
        {"redirect with JSON", kNonce, json(302, R"({"success":true})", {{"Location", "/elsewhere"}}),
            Want::badServerResponse, 2},
        {"redirect page", kNonce, ServedReply {.status = 302, .body = "<a>moved</a>", .headers = {{"Location", "/x"}}},
            Want::malformed, 2},
        {"HTML error page", html500, kSent, Want::malformed, 1},
        {"success not a boolean", json(200, R"({"success":"yes","data":{"nonce":"n"}})"), kSent, Want::malformed, 1},
        {"data not an object", kNonce, json(200, R"({"success":true,"data":[]})"), Want::malformed, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The redirect target would answer with success, so following it would show up as a third
        // request.
        server.route("/elsewhere", kSent);
        serve(c.nonce, c.form);
        // The server's record grows over the whole loop, so each case counts from where the last
        // one ended.
        const std::size_t before = server.requests().size();
        auto result = send();
        EXPECT_EQ(server.requests().size() - before, c.requests) << "no redirect is followed";
        switch (c.want) {
        case Want::ok:
            EXPECT_TRUE(result.ok());
            break;
        case Want::badServerResponse:
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(SupportContactClient::isBadServerResponse(result.error()))
                << result.error().description().toStdString();
            break;
        case Want::rejection:
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(SupportContactClient::isRejection(result.error()));
            EXPECT_EQ(result.error().message(), c.rejection);
            break;
        case Want::malformed:
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind(), ErrorKind::Malformed) << result.error().description().toStdString();
            break;
        }
    }
}

TEST_F(SupportClientTest, EachRequestTimesOutAfterFifteenSeconds)
{
    // The reply is held back for 60 seconds, well past the limit, so the client's own timeout has
    // to end the send.
    serve(ServedReply {.status = 200, .body = R"({"success":true})", .delaySeconds = 60}, kSent);
    std::optional<Result<void>> outcome;
    auto task = client->send("a", "b@c.d", "m");
    task.start([&](Result<void> r) { outcome.emplace(std::move(r)); });
    // The clock moves only after the request has arrived, so that the time advanced counts against
    // a request under way.
    ASSERT_TRUE(pumpUntil(runtime(), [&] { return server.requests().size() == 1; }));
    advance(14.9);
    EXPECT_FALSE(outcome.has_value());
    // 14.9 + 0.2 = 15.1 seconds, so the two steps bracket the limit of 15.
    advance(0.2);
    ASSERT_TRUE(pumpUntil(runtime(), [&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->error().kind(), ErrorKind::TimedOut);
}

// The form, delivering through the client to the same server.
TEST_F(SupportClientTest, TheFormValidatesSendsAndReportsTheOutcome)
{
    int dismissed = 0;
    int keyboard = 0;
    SupportFormModel form([&] { ++dismissed; }, client.get());
    form.dismissKeyboard = [&] { ++keyboard; };
    // Submitting only starts the send; the outcome can be read from the state once isSending has
    // dropped again.
    auto submitted = [&] {
        form.submit();
        pumpUntil(runtime(), [&] { return !form.state->isSending; });
    };

    form.setName(" \n ");
    form.setEmail("ann@example.org");
    form.setMessage("   ");
    EXPECT_FALSE(form.canSubmit());
    EXPECT_FALSE(form.showsMessagePlaceholder()) << "spaces are characters";
    form.setName("Ann");
    form.setMessage(" Hi there \n");
    EXPECT_TRUE(form.canSubmit());

    // In turn: a domain without a dot, a space inside, a second "@", and nothing before the "@".
    // Each is refused within submit() itself, before a request is made.
    for (const char* bad : {"ann@example", "ann @example.org", "ann@ex@ample.org", "@example.org"}) {
        form.setEmail(bad);
        form.submit();
        EXPECT_EQ(form.state->error, SupportFormModel::invalidEmailText) << bad;
        EXPECT_FALSE(form.state->isSending);
    }
    EXPECT_EQ(keyboard, 0) << "the keyboard stays for a correction";
    EXPECT_TRUE(server.requests().empty());

    // A refusal shows the site's text as it is; the fields stay.
    serve(kNonce, json(200, R"({"success":false,"data":{"message":"<b>Too many</b> messages"}})"));
    // The blanks around the address do not make it invalid. They are trimmed from what is sent, as
    // with the message, while the form's own state keeps the text as typed.
    form.setEmail("  ann@example.org\n");
    form.submit();
    EXPECT_TRUE(form.state->isSending);
    EXPECT_FALSE(form.state->error.has_value());
    EXPECT_FALSE(form.canSubmit());
    form.dismiss();
    EXPECT_EQ(dismissed, 0) << "no closing while sending";
    pumpUntil(runtime(), [&] { return !form.state->isSending; });
    EXPECT_EQ(form.state->error, "<b>Too many</b> messages");
    EXPECT_EQ(form.state->message, " Hi there \n");
    EXPECT_TRUE(form.canSubmit());
    const auto sent = fields(server.requests().back().body);
    EXPECT_EQ(sent.value("contact_email"), "ann@example.org");
    EXPECT_EQ(sent.value("contact_message"), "Hi there");

    // An error page holds no text from the site to show, so the form falls back to its general
    // delivery message.
    serve(kNonce, ServedReply {.status = 500, .body = "<html/>"});
    submitted();
    EXPECT_EQ(form.state->error, SupportFormModel::deliveryFailedText);

    serve(kNonce, kSent);
    submitted();
    EXPECT_TRUE(form.state->success);
    EXPECT_FALSE(form.state->error.has_value()) << "an accepted send clears the banner";
    // One for each of the three submits that passed validation: the refused one, the failed one
    // and the accepted one. The four bad addresses added none.
    EXPECT_EQ(keyboard, 3);
    form.dismiss();
    EXPECT_EQ(dismissed, 1);
}

} // namespace
} // namespace voltaro::test
