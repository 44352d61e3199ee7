/*
 * Turns an Error into log text: a fixed phrase for its kind, then its message if it has one. The
 * numeric code is left out, so a log that needs it must add code() itself.
 */
#include "platform/runtime/result.h"

namespace voltaro {

QString errorKindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case ErrorKind::TimedOut:
        return QStringLiteral("timed out");
    case ErrorKind::InvalidArgument:
        return QStringLiteral("invalid argument");
    case ErrorKind::ConnectionRefused:
        return QStringLiteral("connection refused");
    case ErrorKind::TlsFailure:
        return QStringLiteral("TLS failure");
    case ErrorKind::RedirectRefused:
        return QStringLiteral("redirect refused");
    case ErrorKind::Network:
        return QStringLiteral("network error");
    case ErrorKind::TooLarge:
        return QStringLiteral("too large");
    case ErrorKind::Malformed:
        return QStringLiteral("malformed");
    case ErrorKind::Locked:
        return QStringLiteral("locked");
    case ErrorKind::Unavailable:
        return QStringLiteral("unavailable");
    case ErrorKind::Io:
        return QStringLiteral("I/O error");
    case ErrorKind::Failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enumerators; without a default case, the compiler can
    // warn about a kind left out above.
    return QStringLiteral("failed");
}

QString Error::description() const
{
    // An empty message leaves no trailing colon: TooLarge alone gives "too large", with "9 MB" it
    // gives "too large: 9 MB".
    if (message_.isEmpty())
        return errorKindName(kind_);
    return errorKindName(kind_) + QStringLiteral(": ") + message_;
}

} // namespace voltaro
