// Calls on the automation interface with arguments from the input, over a private bus, as any
// process on the session bus may make them: the bus and QtDBus check the signature, the service
// and the application's graph on the simulated dongle (built once, as the automation tests build
// it) take what passes. Input: the first byte picks the method (or, past the list, a name from the
// input), then up to four arguments, each a tag byte and its value.
#include "app/application_bus.h"
#include "automation/automation_bus_fixture.h"
#include "fuzz_support.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace voltaro;

const char* const kMethods[]
    = {"Connect", "StartCharging", "StopCharging", "SetChargeLimit", "SetPowerMode", "SetBufferedDischargeMode",
        "BatteryLevel", "IsConnected", "ConnectedDeviceIdentifier", "PowerMode", "BufferedDischargeMode",
        "ChargingStatus", "DeviceStatusJSON", "SchedulerStatusJSON", "Activate", "Open", "ActivateAction"};
constexpr std::size_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

// The application's graph with the demo dongle connected, and the service on a private bus.
class Served final : public test::AutomationBusTest {
public:
    Served()
        : AutomationBusTest(QStringLiteral("fuzz"))
    {
        QString why;
        if (!serve(why)) {
            std::fprintf(stderr, "automation_dbus: %s\n", qPrintable(why));
            std::abort();
        }
        new ApplicationBusAdaptor(service.get());
        // A long run keeps what it needs only: the dongle's latest commands, no log lines.
        startRig({.startLevel = 50, .chargeLimit = 60, .keptCommands = 100});
        VoltaroLogger::setLineSinkForTesting(nullptr);
        slice_.setSingleShot(true);
        QObject::connect(&slice_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    }

    // Calls `method` and waits for its answer. The answer takes its real time through the bus,
    // slept through, not spun; only an answer still out after that (Connect's, which waits on
    // the dongle) has virtual time advanced for it, at most 100 s of it.
    void call(const QString& method, const QVariantList& arguments, const QString& interface)
    {
        QDBusMessage request = QDBusMessage::createMethodCall(
            AutomationDBusService::kServiceName, AutomationDBusService::kObjectPath, interface, method);
        request.setArguments(arguments);
        QDBusPendingCallWatcher watcher(bus.client().asyncCall(request, 60000));
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop_, &QEventLoop::quit);
        QElapsedTimer real;
        real.start();
        for (int turn = 0; !watcher.isFinished() && real.elapsed() < 30000; ++turn) {
            slice_.start(turn < 400 ? 2 : 50);
            loop_.exec();
            if (!watcher.isFinished() && turn < 400)
                advance(0.25);
        }
        if (!watcher.isFinished()) {
            std::fprintf(stderr, "automation_dbus: %s was never answered\n", qPrintable(method));
            std::abort();
        }
        console.clear();
    }

private:
    void TestBody() override { }
    QEventLoop loop_;
    QTimer slice_;
};

// Reads the input front to back; past its end every value is empty or zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }
    bool atEnd() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <class T> T value()
    {
        T v {};
        const std::size_t n = std::min(sizeof(T), size_ - std::min(at_, size_));
        std::memcpy(&v, data_ + at_, n);
        at_ += n;
        return v;
    }
    QByteArray bytes()
    {
        const std::size_t n = std::min<std::size_t>(byte(), size_ - std::min(at_, size_));
        QByteArray out(reinterpret_cast<const char*>(data_ + at_), static_cast<qsizetype>(n));
        at_ += n;
        return out;
    }
    QString text() { return QString::fromUtf8(bytes()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

QVariant argument(Reader& in, int depth = 0)
{
    switch (in.byte() % 8) {
    case 0:
        return QVariant::fromValue(in.value<qint32>());
    case 1:
        return QVariant::fromValue((in.byte() & 1) != 0);
    case 2:
        return in.text();
    case 3:
        return QVariant::fromValue(in.value<double>());
    case 4: {
        QStringList list;
        for (int n = in.byte() % 8; n > 0; --n)
            list << in.text();
        return list;
    }
    case 5: {
        QVariantMap map;
        for (int n = in.byte() % 4; n > 0 && depth < 2; --n)
            map.insert(in.text(), argument(in, depth + 1));
        return map;
    }
    case 6:
        return in.bytes();
    default:
        return QVariant::fromValue(in.value<quint32>());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    fuzz::setUpProcess();
    // One graph and one bus for the whole run; at exit the bus's daemon goes with them.
    static Served* served = [] {
        auto* world = new Served;
        std::atexit([] { delete served; });
        return world;
    }();
    Reader in(data, size);
    const std::size_t pick = in.byte();
    QString method;
    QString interface = AutomationDBusService::kInterface;
    if (pick % (kMethodCount + 1) < kMethodCount) {
        method = QString::fromLatin1(kMethods[pick % (kMethodCount + 1)]);
        if (method == QLatin1String("Activate") || method == QLatin1String("Open")
            || method == QLatin1String("ActivateAction"))
            interface = SingleInstance::interface;
    } else {
        method = in.text();
    }
    QVariantList arguments;
    for (int n = in.byte() % 5; n > 0 && !in.atEnd(); --n)
        arguments << argument(in);
    // A name the bus refuses (not a member name) never leaves the client.
    served->call(method, arguments, interface);
    return 0;
}
