#pragma once

#include "platform/runtime/published.h"
#include "platform/runtime/task.h"

#include <QString>
#include <functional>
#include <optional>

namespace voltaro {

class SupportContactClient;

// The support form without its widgets: the three fields, validation, the delivery through the
// support client, and the sending, error and sent states. A new form starts empty.
class SupportFormModel {
public:
    struct State {
        QString name;
        QString email;
        QString message;
        bool isSending = false;
        std::optional<QString> error;
        bool success = false;
        bool operator==(const State&) const = default;
    };

    static inline const QString invalidEmailText = QStringLiteral("Enter a valid email address.");
    static inline const QString deliveryFailedText
        = QStringLiteral("Couldn’t confirm delivery. Your message is still here.");

    // The client to deliver through (the shared one unless a test gives its own) and what closes the
    // screen; `dismissKeyboard` takes the focus off the fields before sending.
    explicit SupportFormModel(std::function<void()> onDismiss, SupportContactClient* client = nullptr);

    Published<State> state {State {}};

    void setName(const QString& v);
    void setEmail(const QString& v);
    void setMessage(const QString& v);

    bool canSubmit() const;
    // Cancel (form) and Done (success view); unavailable while sending.
    bool canDismiss() const { return !state->isSending; }
    void dismiss();
    void submit();
    // The message box shows its placeholder only while it holds no character at all.
    bool showsMessagePlaceholder() const { return state->message.isEmpty(); }

    std::function<void()> dismissKeyboard;

    static bool isValidEmail(const QString& trimmedEmail);

private:
    void change(const std::function<void(State&)>& edit);

    std::function<void()> onDismiss_;
    SupportContactClient* client_;
    Task<void> sending_;
};

} // namespace voltaro
