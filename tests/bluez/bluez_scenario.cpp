/*
 * Runs the BlueZ backend against a scripted org.bluez service in a separate process on a private
 * bus. Tests steer that process through control(); its Written and Linked signals come back to a
 * simulated dongle, whose replies return through the Notify call and reach the recorder by way of
 * the central. Everything here runs on the test's thread, so signals and delegate calls arrive
 * only while waitFor() or settle() processes events. A test calls addDongle() before it discovers
 * or connects, since that sets the service UUID, and startCentral() before it uses the central.
 */
#include "bluez_scenario.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFileInfo>

namespace voltaro::test {

namespace {

const QString kService = QStringLiteral("org.bluez");
const QString kControlPath = QStringLiteral("/com/voltaro/test");
const QString kControl = QStringLiteral("com.voltaro.test.BluezControl");

// The Debian interpreter carries python3-dbus; one earlier on the PATH may not.
QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(system) ? system : QStringLiteral("python3");
}

} // namespace

void BluezScenario::SetUp()
{
    QString why;
    // The skip leaves SetUp() at once, but GoogleTest still calls TearDown(), which therefore has
    // to cope with a central and a process that were never created.
    if (!PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(bus_.start(why)) << why.toStdString();
    // Before anything in Qt Bluetooth opens the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().toUtf8());
    standIn_.setProcessChannelMode(QProcess::ForwardedChannels);
    standIn_.start(python(), {QStringLiteral(VOLTARO_BLUEZ_STAND_IN)});
    // Also ends when the process exits, so a script that fails at its start is reported by the
    // next assertion without waiting for the timeout.
    ASSERT_TRUE(waitFor([&] {
        return bus_.client().interface()->isServiceRegistered(kService).value()
            || standIn_.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(standIn_.state(), QProcess::Running) << "the stand-in did not start (python3-dbus missing?)";

    // SLOT() is matched as text at run time, so the parameter types must agree with the slot's
    // declaration and with the signal's D-Bus signature.
    bus_.client().connect(kService, kControlPath, kControl, QStringLiteral("Written"), &signals_,
        SLOT(written(QString, QByteArray, QString)));
    bus_.client().connect(
        kService, kControlPath, kControl, QStringLiteral("Linked"), &signals_, SLOT(linked(QString, bool)));
    signals_.onWritten = [this](const QString&, const QByteArray& value, const QString& kind) {
        // Recorded before the dongle reacts, and even without a dongle, so writes_ holds what
        // arrived whatever the reply does.
        writes_.append({value, kind});
        if (dongle_)
            dongle_->write(value);
        if (dongle_ && afterWrite_)
            afterWrite_(value);
    };
    // Keeps the simulated dongle's own link state in step with the link on the bus.
    signals_.onLinked = [this](const QString&, bool up) {
        if (!dongle_)
            return;
        if (up)
            dongle_->connect();
        else
            dongle_->disconnect();
    };
}

// Takes things down from the user to the provider: the central and the peripherals go first, and
// their deferred deletions run while the service and the bus still exist. The bus stops last.
void BluezScenario::TearDown()
{
    if (central_)
        central_->stopScan();
    central_.reset();
    recorder_->discovered.clear();
    dongle_.reset();
    deleteLaterNow();
    if (standIn_.state() != QProcess::NotRunning) {
        standIn_.kill();
        standIn_.waitForFinished();
    }
    bus_.stop();
}

void BluezScenario::deleteLaterNow()
{
    // processEvents() outside an event loop leaves a deleteLater() made outside an event handler
    // (a cancel from the test body, say) to a loop that never runs: do what the loop would.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Processes events until the condition holds or the time is up, then asks once more for the
// result. Even a condition that is true at once is called twice, so it must bear repetition. One
// that is always false simply runs the event loop for the given time.
bool BluezScenario::waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        deleteLaterNow();
    }
    return condition();
}

QDBusMessage BluezScenario::control(const QString& method, const QVariantList& args)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kControlPath, kControl, method);
    call.setArguments(args);
    // Blocks without running the event loop: signals caused by the call are handled later, not
    // inside it. A failed call marks the test as failed but still returns, and callers reading
    // arguments().value(0) then get an empty value.
    const QDBusMessage reply = bus_.client().call(call, QDBus::Block, 5000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
    return reply;
}

// The reply to this call arrives after whatever the service sent to this client earlier, so those
// signals are already queued when the events are processed. The answer itself does not matter.
void BluezScenario::settle()
{
    control(QStringLiteral("IsConnected"), {QString::fromLatin1(kAddress)});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void BluezScenario::addDongle(const QString& name, const QString& model, bool outputCommandEndsTimer)
{
    SimulatedDongle::Config config;
    config.model = model;
    config.outputCommandEndsTimer = outputCommandEndsTimer;
    // Only the simulation gets a substitute name; AddDevice below passes the empty one on, which
    // makes the device nameless on the bus.
    config.name = name.isEmpty() ? QStringLiteral("Voltaro") : name;
    config.confirmsConnection = false; // "OK+CONN" would race the first command's reply
    dongle_ = std::make_shared<SimulatedDongle>(config);
    dongle_->onNotify = [this](const QByteArray& bytes) {
        control(QStringLiteral("Notify"), {QString::fromLatin1(kAddress), bytes});
    };
    // The model is the short service UUID in hexadecimal, so "ffe0" becomes 0xffe0; text that is
    // not hexadecimal gives 0.
    serviceUuid_ = BleUuid::fromShort(model.toUInt(nullptr, 16));
    control(QStringLiteral("AddDevice"), {QString::fromLatin1(kAddress), name, model});
}

void BluezScenario::startCentral()
{
    central_ = BluezBleCentral::create();
    central_->setDelegate(recorder_);
    // The assertion leaves only this helper; the test goes on after a failure and has to check the
    // state itself.
    ASSERT_TRUE(waitFor([&] { return recorder_->has(QStringLiteral("state")); }));
}

std::shared_ptr<BlePeripheral> BluezScenario::discoverDongle()
{
    central_->scanForPeripherals(std::vector<BleUuid> {serviceUuid_}, false);
    // The signal strength is wrapped as qint16 because a plain int would travel as a different
    // D-Bus type.
    control(QStringLiteral("Advertise"), {QString::fromLatin1(kAddress), QVariant::fromValue<qint16>(-60)});
    if (!waitFor([&] { return !recorder_->discovered.empty(); }))
        return nullptr;
    // Returns the oldest sighting. After an earlier discovery this is the old entry and nothing is
    // waited for, so clear discovered first to prove a new one.
    return recorder_->discovered.front();
}

// Walks through connect, services, characteristics and notification, and returns null at the first
// step that fails. It does not cancel the link then, so the peripheral can still be connected.
std::shared_ptr<BleCharacteristic> BluezScenario::connectAndSubscribe(const std::shared_ptr<BlePeripheral>& peripheral)
{
    peripheral->setDelegate(recorder_);
    // The recorder keeps the events of earlier links, so each step compares with a count taken
    // before its request; on a second connection a mere check for "connect" would hold at once.
    const int connects = recorder_->count(QStringLiteral("connect"));
    central_->connect(peripheral);
    if (!waitFor([&] { return recorder_->count(QStringLiteral("connect")) > connects; }))
        return nullptr;
    const int services = recorder_->count(QStringLiteral("services"));
    peripheral->discoverServices(std::vector<BleUuid> {serviceUuid_});
    if (!waitFor([&] { return recorder_->count(QStringLiteral("services")) > services; }) || !peripheral->services()
        || peripheral->services()->empty())
        return nullptr;
    auto service = peripheral->services()->front();
    const int characteristics = recorder_->count(QStringLiteral("characteristics"));
    peripheral->discoverCharacteristics(std::vector<BleUuid> {BleUuid::fromShort(0xffe1)}, service);
    if (!waitFor([&] { return recorder_->count(QStringLiteral("characteristics")) > characteristics; })
        || !service->characteristics() || service->characteristics()->empty())
        return nullptr;
    auto characteristic = service->characteristics()->front();
    const int notifying = recorder_->count(QStringLiteral("notifying on"));
    const int refused = recorder_->count(QStringLiteral("notify error"));
    peripheral->setNotifyValue(true, characteristic);
    // A refusal ends the wait as well; the count below then tells success from refusal or timeout.
    waitFor([&] {
        return recorder_->count(QStringLiteral("notifying on")) > notifying
            || recorder_->count(QStringLiteral("notify error")) > refused;
    });
    if (recorder_->count(QStringLiteral("notifying on")) == notifying)
        return nullptr;
    return characteristic;
}

bool BluezScenario::command(const std::shared_ptr<BlePeripheral>& peripheral,
    const std::shared_ptr<BleCharacteristic>& c, const QByteArray& text, const QByteArray& reply)
{
    // The same reply may have come before: if "OK+PIO2:0" was seen once, only a count of 2 ends
    // the wait.
    const auto before = recorder_->values.count(reply);
    peripheral->writeValue(text, c, BleWriteType::withResponse);
    return waitFor([&] { return recorder_->values.count(reply) > before; });
}

} // namespace voltaro::test
