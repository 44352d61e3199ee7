#pragma once

#include <QString>
#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace voltaro {

// What kind of failure an operation met. Callers branch on the kind; code and message add detail
// for logs (an HTTP client's transport error number, a keychain's error number).
enum class ErrorKind {
    Cancelled, // the task was cancelled: never a failure of the operation itself
    TimedOut,
    InvalidArgument, // refused before it started (a URL that is not https)
    ConnectionRefused,
    TlsFailure, // handshake failed or the peer's certificate is not trusted
    RedirectRefused, // a redirect that would leave https
    Network, // any other transport failure (dropped connection, unknown host)
    TooLarge, // more data than the caller allows
    Malformed, // data that does not decode
    Locked, // the secret store is locked: what it holds is unknown, not absent
    Unavailable, // the service does not answer
    Io, // a file could not be read or written
    Failed, // anything else
};

QString errorKindName(ErrorKind kind);

class Error {
public:
    explicit Error(ErrorKind kind, QString message = {}, int code = 0)
        : kind_(kind)
        , code_(code)
        , message_(std::move(message))
    {
    }
    static Error cancelled() { return Error(ErrorKind::Cancelled, QStringLiteral("cancelled")); }

    ErrorKind kind() const { return kind_; }
    int code() const { return code_; }
    const QString& message() const { return message_; }
    bool isCancellation() const { return kind_ == ErrorKind::Cancelled; }
    // "timed out: no reply in 30 s", for logs.
    QString description() const;

    bool operator==(const Error&) const = default;

private:
    ErrorKind kind_;
    int code_;
    QString message_;
};

// The outcome of a fallible operation: a value or an Error. Never throws; reading the value of a
// failed result (or the error of a good one) is a programming error.
template <class T> class [[nodiscard]] Result {
public:
    template <class U = T>
    requires(std::constructible_from<T,
                 U&&> && !std::same_as<std::remove_cvref_t<U>, Result> && !std::same_as<std::remove_cvref_t<U>, Error>)
        Result(U&& value) // NOLINT(google-explicit-constructor)
        : data_(std::in_place_index<0>, std::forward<U>(value))
    {
    }
    Result(Error error) // NOLINT(google-explicit-constructor)
        : data_(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { return std::get<1>(data_); }
    T valueOr(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> data_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default; // success
    Result(Error error) // NOLINT(google-explicit-constructor)
        : error_(std::move(error))
    {
    }

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

} // namespace voltaro
