/*
 * Turns a command line into one D-Bus call on the running application, and the reply into output
 * and an exit code. parse builds the call first, so a malformed command gets the usage text and
 * code 2 whether or not Voltaro runs. run then checks the bus and the service name, sends the
 * call, waits for it and prints the first value of the reply. The short run overload supplies the
 * session bus and the standard streams to the long one, which takes them as parameters.
 */
#include "automation/automation_ctl.h"

#include "automation/automation_dbus_service.h"
#include "automation/mcp_error.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariant>
#include <cstdio>
#include <optional>

namespace voltaro {

namespace {

// What parse hands to run. The argument types have to match the slot's parameters, as D-Bus finds
// a method by its signature too: an int for SetChargeLimit, a bool for StopCharging.
struct Call {
    QString method;
    QVariantList arguments;
    // Applies wherever the braces leave the third member out; only connect gives its own, longer
    // wait.
    int timeoutMs = AutomationCtl::kCallTimeoutMs;
};

// Writes `error` only when it returns nullopt. It checks the shape of the command; whether the
// action is possible is left to the service.
std::optional<Call> parse(const QStringList& args, QString& error)
{
    if (args.isEmpty()) {
        error = QStringLiteral("missing command");
        return std::nullopt;
    }
    const QString verb = args.first();
    const QStringList rest = args.mid(1);
    // Passes the prepared call through only when nothing follows the verb. It captures by
    // reference, which is fine as it is used only inside parse.
    auto noArguments = [&](Call call) -> std::optional<Call> {
        if (!rest.isEmpty()) {
            error = QStringLiteral("%1 takes no argument").arg(verb);
            return std::nullopt;
        }
        return call;
    };
    if (verb == QLatin1String("connect"))
        return noArguments({QStringLiteral("Connect"), {}, AutomationCtl::kConnectTimeoutMs});
    if (verb == QLatin1String("start"))
        return noArguments({QStringLiteral("StartCharging"), {}});
    if (verb == QLatin1String("status"))
        return noArguments({QStringLiteral("ChargingStatus"), {}});
    if (verb == QLatin1String("device-json"))
        return noArguments({QStringLiteral("DeviceStatusJSON"), {}});
    if (verb == QLatin1String("scheduler-json"))
        return noArguments({QStringLiteral("SchedulerStatusJSON"), {}});
    if (verb == QLatin1String("stop")) {
        // Comparing the whole list accepts exactly one "--buffered" and refuses a repeated or
        // additional word. The flag then follows from the list being non-empty: `stop` sends
        // false, `stop --buffered` sends true.
        if (rest.isEmpty() || rest == QStringList {QStringLiteral("--buffered")})
            return Call {QStringLiteral("StopCharging"), {!rest.isEmpty()}};
        error = QStringLiteral("stop takes only --buffered");
        return std::nullopt;
    }
    if (verb == QLatin1String("limit")) {
        bool ok = false;
        // The conversion is tried only for exactly one argument; otherwise `ok` stays false, so a
        // missing, an extra and a non-numeric argument share one message. "80%" fails here too.
        // The range is not checked: `limit 150` is sent, and the service's refusal then gives exit
        // code 1, not 2.
        const int limit = rest.size() == 1 ? rest.first().toInt(&ok) : 0;
        if (!ok) {
            error = QStringLiteral("limit takes a percentage, such as: limit 80");
            return std::nullopt;
        }
        return Call {QStringLiteral("SetChargeLimit"), {limit}};
    }
    if (verb == QLatin1String("power-mode")) {
        // The match is exact, so "fullpd" is refused. The word itself is sent, not the option, and
        // the service looks it up again with the same function.
        if (rest.size() != 1 || !powerModeOptionFromRawValue(rest.first())) {
            error = QStringLiteral("power-mode takes basic, fullPD or halfPD");
            return std::nullopt;
        }
        return Call {QStringLiteral("SetPowerMode"), {rest.first()}};
    }
    if (verb == QLatin1String("buffered")) {
        if (rest.size() != 1 || (rest.first() != QLatin1String("on") && rest.first() != QLatin1String("off"))) {
            error = QStringLiteral("buffered takes on or off");
            return std::nullopt;
        }
        return Call {QStringLiteral("SetBufferedDischargeMode"), {rest.first() == QLatin1String("on")}};
    }
    error = QStringLiteral("unknown command %1").arg(echoedInput(verb));
    return std::nullopt;
}

} // namespace

const char* AutomationCtl::usage()
{
    return "Usage: voltaro ctl COMMAND\n"
           "\n"
           "Drives the running Voltaro (also `voltaro --simulate`) from the command line.\n"
           "\n"
           "  connect              connect to the dongle (waits up to 30 s)\n"
           "  start                charge to 100 %\n"
           "  stop [--buffered]    stop charging (limit 0 %), with buffered discharge if asked\n"
           "  limit N              set the charge limit to N % (1 to 100)\n"
           "  power-mode MODE      basic, fullPD or halfPD\n"
           "  buffered on|off      buffered discharge while paused\n"
           "  status               the charging status\n"
           "  device-json          the dongle's status as JSON\n"
           "  scheduler-json       the charging scheduler's status as JSON\n";
}

int AutomationCtl::run(const QStringList& arguments, QDBusConnection bus, QTextStream& out, QTextStream& err)
{
    if (arguments.size() == 1
        && (arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h"))) {
        out << usage();
        out.flush();
        return 0;
    }
    QString error;
    const auto call = parse(arguments, error);
    if (!call) {
        err << "voltaro ctl: " << error << "\n\n" << usage();
        err.flush();
        return 2;
    }
    if (!bus.isConnected()) {
        err << "voltaro ctl: no session bus to reach Voltaro on\n";
        err.flush();
        return 1;
    }
    // Asked before the call so that an absent application gets its own message. A query that fails
    // yields a default false from value() and so also reads as not running.
    if (!bus.interface() || !bus.interface()->isServiceRegistered(AutomationDBusService::kServiceName).value()) {
        err << "voltaro ctl: Voltaro is not running\n";
        err.flush();
        return 1;
    }
    QDBusMessage request = QDBusMessage::createMethodCall(AutomationDBusService::kServiceName,
        AutomationDBusService::kObjectPath, AutomationDBusService::kInterface, call->method);
    request.setArguments(call->arguments);
    // Blocks this thread until the answer or the time-out. A time-out comes back as an error
    // message, so it takes the same branch below as a refusal from the service.
    const QDBusMessage reply = bus.call(request, QDBus::Block, call->timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // An error reply may carry no text; its name is then the only reason left to print.
        err << "voltaro ctl: " << (reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage()) << "\n";
        err.flush();
        return 1;
    }
    // The methods that parse can choose all return a string, so toString() prints it unchanged. A
    // reply without values prints nothing and still counts as success.
    if (!reply.arguments().isEmpty())
        out << reply.arguments().first().toString() << "\n";
    out.flush();
    return 0;
}

int AutomationCtl::run(const QStringList& arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return run(arguments, QDBusConnection::sessionBus(), out, err);
}

} // namespace voltaro
