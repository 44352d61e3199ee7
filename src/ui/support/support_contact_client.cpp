/*
 * Sends a contact message to a web site as two form posts in a fixed order: the first asks for a
 * nonce, the second carries the fields together with that nonce. postForm() does the work common
 * to both, from encoding the body to turning the JSON answer into a Reply, and send() decides from
 * the replies what the caller gets. Both posts use one session that keeps cookies, so those set by
 * the first answer are available to the second. Failures come back as Error values.
 */
#include "ui/support/support_contact_client.h"

#include "common/site_address.h"
#include "platform/format/json.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

namespace {

HttpClient::Options sessionOptions(HttpClient::Options options)
{
    // These two settings replace whatever the caller gave; the other options pass through.
    options.followRedirects = false;
    options.keepCookies = true;
    return options;
}

SupportContactClient::Reply decodeReply(const QByteArray& body)
{
    const json::Json root = json::parse(body);
    const json::Reader r(root);
    SupportContactClient::Reply reply;
    // `success` is required; `data` and the two fields in it may be missing and then stay unset.
    reply.success = r.required<bool>("success");
    if (r.has("data")) {
        const json::Reader d(root.at("data"));
        reply.data
            = SupportContactClient::Reply::DataFields {d.optional<QString>("nonce"), d.optional<QString>("message")};
    }
    return reply;
}

} // namespace

SupportContactClient& SupportContactClient::shared()
{
    return AppContext::current().get<SupportContactClient>();
}

SupportContactClient::SupportContactClient()
    : SupportContactClient(siteBaseURL(), {})
{
}

SupportContactClient::SupportContactClient(QString siteBase, HttpClient::Options options)
    : siteBase_(std::move(siteBase))
    , session_(sessionOptions(std::move(options)))
{
}

Error SupportContactClient::badServerResponse()
{
    return Error(ErrorKind::Failed, QStringLiteral("bad server response"), badServerResponseCode);
}

// Only the value is encoded, so the key must already be fit for a form body. The key
// "contact_name" with the value "Ana & Bo" gives "contact_name=Ana%20%26%20Bo".
QString SupportContactClient::encodeField(const QString& key, const QString& value)
{
    // Letters, digits and "-._~" pass; everything else is its UTF-8 bytes as %XX (a space is %20).
    return key + QLatin1Char('=') + QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

Task<SupportContactClient::Reply> SupportContactClient::postForm(Fields fields)
{
    const QUrl url(siteBase_ + QStringLiteral("/wp-admin/admin-ajax.php"), QUrl::StrictMode);
    // With an empty site base the path alone still parses as a relative URL, so the host is tested
    // as well.
    if (!url.isValid() || url.host().isEmpty())
        co_return Error(ErrorKind::InvalidArgument, QStringLiteral("bad URL"), badURLCode);
    QStringList pairs;
    for (const auto& [key, value] : fields)
        pairs << encodeField(key, value);

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutSeconds = requestTimeout;
    request.headers = {
        {QByteArray("Accept"), QByteArray("application/json")},
        {QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=UTF-8")},
        {QByteArray("Origin"), siteBase_.toUtf8()},
        {QByteArray("Referer"), (siteBase_ + QStringLiteral("/contact-us/")).toUtf8()},
    };
    // An "&" inside a value is already "%26" here, so the joining "&" can only separate fields.
    request.body = pairs.join(QLatin1Char('&')).toUtf8();

    auto response = co_await session_.send(std::move(request));
    if (!response)
        co_return response.error(); // transport failures pass unchanged
    // The body is judged before the status, so an HTML error page fails as undecodable.
    Reply reply;
    try {
        reply = decodeReply(response->body);
    } catch (const json::DecodeError& e) {
        co_return Error(ErrorKind::Malformed, QString::fromStdString(e.what()));
    }
    const int status = response->status;
    if (status >= 200 && status <= 299)
        co_return reply;
    // A status of 400 or above with `success` false is a refusal the site explained itself, so it
    // goes back as a reply and send() can use its text. A 404 that claims success, or a redirect
    // such as 302, ends as a bad server response.
    if (status >= 400 && !reply.success)
        co_return reply;
    co_return badServerResponse();
}

Task<void> SupportContactClient::send(QString name, QString email, QString message)
{
    Fields tokenRequest;
    tokenRequest.emplace_back(QStringLiteral("action"), QStringLiteral("voltaro_contact_nonce"));
    auto first = co_await postForm(std::move(tokenRequest));
    if (!first)
        co_return first.error();
    // A missing `data`, a missing nonce and an empty one all become an empty string, and the form
    // is not posted without a nonce.
    const QString nonce = first->data ? first->data->nonce.value_or(QString()) : QString();
    if (!first->success || nonce.isEmpty())
        co_return badServerResponse();

    // Built outside the co_await: GCC 12 cannot keep an initializer list alive across one.
    Fields form;
    form.emplace_back(QStringLiteral("action"), QStringLiteral("voltaro_contact_form"));
    form.emplace_back(QStringLiteral("_nonce"), nonce);
    form.emplace_back(QStringLiteral("_wp_http_referer"), QStringLiteral("/contact-us/"));
    form.emplace_back(QStringLiteral("website_url"), QString());
    form.emplace_back(QStringLiteral("contact_name"), name);
    form.emplace_back(QStringLiteral("contact_email"), email);
    form.emplace_back(QStringLiteral("contact_subject"), QString());
    form.emplace_back(QStringLiteral("contact_message"), message);
    auto second = co_await postForm(std::move(form));
    if (!second)
        co_return second.error();
    if (second->success)
        co_return {};
    // Text from the site makes an error that isRejection() recognises; a refusal without text
    // becomes the general bad server response.
    const QString text = second->data ? second->data->message.value_or(QString()) : QString();
    if (!text.isEmpty())
        co_return Error(ErrorKind::Failed, text, rejectionCode);
    co_return badServerResponse();
}

} // namespace voltaro
