#pragma once

#include <QDBusConnection>
#include <QStringList>
#include <QTextStream>

namespace voltaro {

// `voltaro ctl VERB [ARG]`: calls the automation interface of the running Voltaro and prints the
// answer. Exit code 0 on success, 1 when the call failed or no Voltaro answers (the reason on
// `err`), 2 for a command line it does not understand.
class AutomationCtl {
public:
    static constexpr int kConnectTimeoutMs = 45000; // the connect wait (30 s) after a disconnect (10 s)
    static constexpr int kCallTimeoutMs = 20000;

    static int run(const QStringList& arguments, QDBusConnection bus, QTextStream& out, QTextStream& err);
    // On the session bus, printing to stdout and stderr.
    static int run(const QStringList& arguments);

    static const char* usage();
};

} // namespace voltaro
