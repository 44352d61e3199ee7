#pragma once

#include "automation/automation_dbus_service.h"
#include "automation/automation_fixture.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <memory>

namespace voltaro::test {

// The automation interface on a private session bus, served by the application's graph on the
// simulated dongle: the bus is real, the application's time virtual.
class AutomationBusTest : public AutomationTest {
protected:
    explicit AutomationBusTest(const QString& busName)
        : bus(busName)
    {
    }

    void SetUp() override
    {
        if (!PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(serve(why)) << why.toStdString();
    }
    void TearDown() override { service.reset(); }

    // Starts the bus and publishes the service on it; false (and why) when either fails.
    bool serve(QString& why)
    {
        if (!bus.start(why))
            return false;
        service = std::make_unique<AutomationDBusService>(bus.server());
        return service->publish(why);
    }

    // Calls a method from the client end and waits for the answer (at most 20 s of real time),
    // advancing virtual time by `callStep` between looks.
    QDBusMessage call(const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage request = QDBusMessage::createMethodCall(AutomationDBusService::kServiceName,
            AutomationDBusService::kObjectPath, AutomationDBusService::kInterface, method);
        request.setArguments(arguments);
        QDBusPendingCall pending = bus.client().asyncCall(request, 60000);
        QElapsedTimer real;
        real.start();
        while (!pending.isFinished() && real.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            advance(callStep);
        }
        EXPECT_TRUE(pending.isFinished()) << method.toStdString();
        return pending.reply();
    }

    static QString text(const QDBusMessage& reply) { return reply.arguments().value(0).toString(); }

    PrivateBus bus;
    std::unique_ptr<AutomationDBusService> service;
    double callStep = 0.25;
};

} // namespace voltaro::test
