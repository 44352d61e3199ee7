#include "ota/oad_error.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace voltaro {

namespace {

// Codes of the errors that carry an OadError; the case number is added.
constexpr int kOadErrorCodeBase = 1300;
constexpr int kOadErrorCaseCount = 12;

ErrorKind kindFor(OadError::Case errorCase)
{
    switch (errorCase) {
    case OadError::Case::timeout:
        return ErrorKind::TimedOut;
    case OadError::Case::invalidImage:
        return ErrorKind::Malformed;
    default:
        return ErrorKind::Failed;
    }
}

QString tr(const char* text)
{
    return QCoreApplication::translate("Firmware update", text);
}

} // namespace

OadError OadError::wrongProduct(std::optional<QChar> device, QChar image)
{
    OadError error(Case::wrongProduct, {});
    error.device_ = device;
    error.image_ = image;
    return error;
}

QString OadError::description() const
{
    if (case_ == Case::wrongProduct)
        return QStringLiteral("image is for product ") + image_ + QStringLiteral(", device is ")
            + (device_ ? *device_ : QChar(u'?'));
    return detail_;
}

QString OadError::userMessage() const
{
    switch (case_) {
    case Case::invalidImage:
        return tr("The update file is damaged or not meant for Voltaro.");
    case Case::notConnected:
        return tr("The Voltaro is not connected.");
    case Case::disconnected:
        return tr("The connection to the Voltaro dropped.");
    case Case::timeout:
        return tr("The Voltaro stopped answering.");
    case Case::transport:
        return tr("Bluetooth problem. Check that Bluetooth is on and the Voltaro is close.");
    case Case::server:
        return tr("Could not reach the update server. Check your internet connection.");
    case Case::protocolError:
        return tr("The Voltaro answered something unexpected.");
    case Case::updateModeNotSupported:
        return tr("This Voltaro doesn\u2019t support Bluetooth firmware updates.");
    case Case::pinRequired:
        return tr("This Voltaro is protected by a PIN. Enter the PIN and try again.");
    case Case::wrongProduct:
        return tr("This update is for a different Voltaro model.");
    case Case::rejected:
        return tr("The Voltaro refused this update.");
    case Case::verifyFailed:
        return tr("The update arrived damaged. Try the update again.");
    }
    return {};
}

Error OadError::toError() const
{
    return Error(kindFor(case_), description(), kOadErrorCodeBase + static_cast<int>(case_));
}

std::optional<OadError> OadError::from(const Error& error)
{
    const int index = error.code() - kOadErrorCodeBase;
    if (index < 0 || index >= kOadErrorCaseCount || error.isCancellation())
        return std::nullopt;
    const auto errorCase = static_cast<Case>(index);
    if (errorCase != Case::wrongProduct)
        return OadError(errorCase, error.message());
    static const QRegularExpression letters(QStringLiteral("^image is for product (.), device is (.)$"));
    const auto match = letters.match(error.message());
    if (!match.hasMatch())
        return OadError::wrongProduct(std::nullopt, QChar(u'?'));
    const QChar device = match.captured(2).front();
    return OadError::wrongProduct(
        device == QChar(u'?') ? std::nullopt : std::optional<QChar>(device), match.captured(1).front());
}

bool OadError::is(const Error& error, Case errorCase)
{
    const auto oad = from(error);
    return oad && oad->errorCase() == errorCase;
}

QString otaErrorDetail(const Error& error)
{
    if (const auto oad = OadError::from(error))
        return oad->description();
    return error.description();
}

} // namespace voltaro
