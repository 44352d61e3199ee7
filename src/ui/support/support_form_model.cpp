/*
 * Holds the state of a support form and drives its delivery. Edits and sending steps go through
 * change(), which alters a copy and publishes it only if it differs, so observers see whole
 * states. submit() checks the fields, marks the form as sending, then turns the client's result
 * into success or an error text. While sending, both submitting and dismissing are refused.
 */
#include "ui/support/support_form_model.h"

#include "ui/support/support_contact_client.h"

#include <QRegularExpression>

namespace voltaro {

SupportFormModel::SupportFormModel(std::function<void()> onDismiss, SupportContactClient* client)
    : onDismiss_(std::move(onDismiss))
    , client_(client)
{
}

void SupportFormModel::change(const std::function<void(State&)>& edit)
{
    State next = state.get();
    edit(next);
    state.setIfChanged(std::move(next));
}

void SupportFormModel::setName(const QString& v)
{
    change([&](State& s) { s.name = v; });
}

void SupportFormModel::setEmail(const QString& v)
{
    change([&](State& s) { s.email = v; });
}

void SupportFormModel::setMessage(const QString& v)
{
    change([&](State& s) { s.message = v; });
}

bool SupportFormModel::canSubmit() const
{
    const State& s = state.get();
    return !s.isSending && !s.name.trimmed().isEmpty() && !s.email.trimmed().isEmpty()
        && !s.message.trimmed().isEmpty();
}

void SupportFormModel::dismiss()
{
    if (canDismiss() && onDismiss_)
        onDismiss_();
}

bool SupportFormModel::isValidEmail(const QString& trimmedEmail)
{
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(trimmedEmail).hasMatch();
}

void SupportFormModel::submit()
{
    if (!canSubmit())
        return;
    // Trimming affects what is checked and sent; the state keeps the text as typed.
    const QString email = state->email.trimmed();
    if (!isValidEmail(email)) {
        change([](State& s) { s.error = invalidEmailText; });
        return;
    }
    if (dismissKeyboard)
        dismissKeyboard();
    // Published before the delivery starts, so a second submit() is stopped by canSubmit(). An
    // error from an earlier try is cleared too.
    change([](State& s) {
        s.isSending = true;
        s.error.reset();
    });
    SupportContactClient& client = client_ ? *client_ : SupportContactClient::shared();
    sending_ = client.send(state->name.trimmed(), email, state->message.trimmed());
    sending_.start([this](Result<void> result) {
        if (result) {
            change([](State& s) {
                s.success = true;
                s.isSending = false;
            });
            return;
        }
        const Error& error = result.error();
        // Only the site's own refusal is shown as it came. The fields are left alone, so the user
        // can try again.
        const QString text = SupportContactClient::isRejection(error) ? error.message() : deliveryFailedText;
        change([&](State& s) {
            s.error = text;
            s.isSending = false;
        });
    });
}

} // namespace voltaro
