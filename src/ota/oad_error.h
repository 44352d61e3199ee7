#pragma once

#include "platform/runtime/result.h"

#include <QChar>
#include <QString>
#include <optional>

namespace voltaro {

// The one error type of the firmware engine. Every case but wrongProduct carries an English detail
// for logs and reports; users only ever see the case's sentence (userMessage()).
class OadError {
public:
    enum class Case {
        invalidImage,
        notConnected,
        disconnected,
        timeout,
        transport,
        server,
        protocolError,
        updateModeNotSupported,
        pinRequired,
        wrongProduct,
        rejected,
        verifyFailed,
    };

    OadError(Case errorCase, QString detail)
        : case_(errorCase)
        , detail_(std::move(detail))
    {
    }
    static OadError wrongProduct(std::optional<QChar> device, QChar image);

    Case errorCase() const { return case_; }
    const QString& detail() const { return detail_; }
    std::optional<QChar> deviceLetter() const { return device_; }
    QChar imageLetter() const { return image_; }

    // The log and report text: the detail, or for wrongProduct the two letters.
    QString description() const;
    // The sentence shown to the user.
    QString userMessage() const;

    // Tasks carry failures as Error; an OadError travels in it with its case in the code and its
    // description in the message, and comes back out with from().
    Error toError() const;
    operator Error() const { return toError(); } // NOLINT(google-explicit-constructor)
    static std::optional<OadError> from(const Error& error);
    static bool is(const Error& error, Case errorCase);

    bool operator==(const OadError&) const = default;

private:
    Case case_;
    QString detail_;
    std::optional<QChar> device_;
    QChar image_;
};

// For logs and reports: an OadError's description, any other error's printed form.
QString otaErrorDetail(const Error& error);

} // namespace voltaro
