// The support form's widgets, offscreen, against the local HTTPS server.
#include "support/https_test_server.h"
#include "support/virtual_time.h"
#include "ui/kit/icon_button.h"
#include "ui/shell/presentation_host.h"
#include "ui/support/support_contact_client.h"
#include "ui/support/support_form_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

ServedReply json(const QByteArray& body)
{
    return ServedReply {.status = 200,
        .body = body,
        .headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/json"))}};
}

class SupportFormViewTest : public VirtualTimeTest {
protected:
    void SetUp() override
    {
        QString why;
        if (!server.listen(why))
            GTEST_SKIP() << why.toStdString();
        client = std::make_unique<SupportContactClient>(QStringLiteral("https://127.0.0.1:%1").arg(server.port()),
            HttpClient::Options {.extraTrustedAuthorities = {HttpsTestServer::testAuthority()}});
        host = std::make_unique<PresentationHost>(new QWidget());
        host->resize(640, 1100);
        host->show();
        form = new SupportFormView([this] { ++dismissed; }, client.get());
        host->pushCover(form, QString());
        QApplication::processEvents();
    }
    // The site answers the token request, then `reply` to the form.
    void serve(const QByteArray& reply)
    {
        server.route("/wp-admin/admin-ajax.php", [reply](const RecordedRequest& r) {
            return r.body.contains("voltaro_contact_nonce") ? json(R"({"success":true,"data":{"nonce":"n"}})")
                                                            : json(reply);
        });
    }
    void waitForReply()
    {
        pumpUntil(runtime(), [&] { return !form->model().state->isSending; });
        QApplication::processEvents();
    }
    IconButton* coverBack() const
    {
        for (auto* b : host->findChildren<IconButton*>())
            if (b->accessibleName() == "Back")
                return b;
        return nullptr;
    }

    HttpsTestServer server;
    std::unique_ptr<SupportContactClient> client;
    std::unique_ptr<PresentationHost> host;
    SupportFormView* form = nullptr;
    int dismissed = 0;
};

TEST_F(SupportFormViewTest, TypingEnablesSendAndTabLeavesTheMessage)
{
    EXPECT_FALSE(form->sendButton()->isEnabled());
    QTest::keyClicks(form->nameField(), "Ann");
    QTest::keyClicks(form->emailField(), "ann@example.org");
    QTest::keyClicks(form->messageField(), "   ");
    EXPECT_FALSE(form->sendButton()->isEnabled()) << "a message of spaces is blank";
    QTest::keyClicks(form->messageField(), "Hello");
    EXPECT_TRUE(form->sendButton()->isEnabled());
    form->messageField()->setFocus();
    QTest::keyClick(form->messageField(), Qt::Key_Tab);
    EXPECT_TRUE(form->sendButton()->hasFocus()) << "Tab moves on instead of typing a tab";
    EXPECT_EQ(form->model().state->message, "   Hello");

    // A bad address: the notice, nothing sent.
    form->emailField()->clear();
    QTest::keyClicks(form->emailField(), "ann@example");
    QTest::keyClick(form->sendButton(), Qt::Key_Return);
    EXPECT_TRUE(form->errorBanner()->isVisible());
    EXPECT_EQ(form->errorText()->text(), "Enter a valid email address.");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SupportFormViewTest, NothingClosesWhileSendingAndTheSitesRefusalShowsAsPlainText)
{
    serve(R"({"success":false,"data":{"message":"<b>Too many</b> messages"}})");
    QTest::keyClicks(form->nameField(), "Ann");
    QTest::keyClicks(form->emailField(), "ann@example.org");
    QTest::keyClicks(form->messageField(), "Hello");
    QTest::mouseClick(form->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(form->model().state->isSending);
    EXPECT_EQ(form->sendButton()->text(), "Sending…");
    EXPECT_FALSE(form->sendButton()->isEnabled());
    EXPECT_FALSE(form->cancelButton()->isEnabled());
    EXPECT_FALSE(form->nameField()->isEnabled());
    EXPECT_FALSE(form->messageField()->isEnabled());
    ASSERT_NE(coverBack(), nullptr);
    EXPECT_FALSE(coverBack()->isEnabled()) << "the cover's back button (and Escape) wait too";

    waitForReply();
    EXPECT_EQ(form->errorText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(form->errorText()->text(), "<b>Too many</b> messages");
    EXPECT_EQ(form->messageField()->toPlainText(), "Hello");
    EXPECT_TRUE(form->sendButton()->isEnabled());
    EXPECT_TRUE(coverBack()->isEnabled());
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(SupportFormViewTest, ADeliveredMessageShowsTheSentViewWhoseDoneCloses)
{
    serve(R"({"success":true,"data":{"message":"Thanks"}})");
    QTest::keyClicks(form->nameField(), "Ann");
    QTest::keyClicks(form->emailField(), " ann@example.org ");
    QTest::keyClicks(form->messageField(), "Hello");
    QTest::mouseClick(form->sendButton(), Qt::LeftButton);
    waitForReply();
    ASSERT_EQ(form->currentPage(), form->successPage());
    form->doneButton()->setFocus();
    QTest::keyClick(form->doneButton(), Qt::Key_Return);
    EXPECT_EQ(dismissed, 1);
}

} // namespace
} // namespace voltaro::test
