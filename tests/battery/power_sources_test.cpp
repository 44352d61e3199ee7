/*
 * Checks how the host's selected power port is found, along with the adapter, battery and
 * output-command helpers around it. The first tests feed plain values to free functions: one picks
 * a port from the options that won at each port, one from connected and supplying flags. Later
 * tests go through a fake power source, where detectSelectedHostPowerPort reads adapter details
 * and ports, and BatteryManager remembers the last port it recognized. An empty optional means
 * "undecided" or "unknown" throughout, and many cases exist to keep it apart from false or zero.
 */
#include "battery/battery_manager.h"
#include "battery/pd_verification_window.h"
#include "battery/power_source_readings.h"
#include "battery/selected_power_port.h"

#include "battery/fake_power_source.h"
#include "common/log_capture.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

using Port = SelectedPowerPort;
using Input = SelectedPowerPortInput;
using Winner = SelectedPowerPortWinner;

const QString usbC = QStringLiteral("USB-C");
const QString magSafe3 = QStringLiteral("MagSafe 3");
const QString ac = QStringLiteral("AC adapter");

// A winner counts when its millivolts equal the adapter's and, if watts are known, its milliwatts
// round to them. Two different ports left over give no answer rather than the first one.
TEST(SelectPortFromWinners, PicksTheOneOptionMatchingTheAdapter)
{
    // Both ports sit at the same voltage, so voltage alone can't decide: 96 W fits 96000 mW, and
    // 140000 mW would need 140 W.
    const std::vector<Winner> twoAt20V = {{usbC, 20000, 96000}, {magSafe3, 20000, 140000}};
    struct Case {
        const char* name;
        std::vector<Winner> winners;
        std::optional<int> mv;
        std::optional<int> w;
        std::optional<bool> external;
        std::optional<Port> expected;
    };
    // In the rounding case 64500 mW is 64.5 W and becomes 65, while 64400 mW becomes 64, so one
    // option fits a 65 W adapter. Rounding half to even would turn both into 64 and match neither.
    const Case cases[] = {
        {"watts pick between two at the voltage", twoAt20V, 20000, 96, true, Port::usbC},
        {"no watts: undecided", twoAt20V, 20000, std::nullopt, true, std::nullopt},
        {"one voltage match", {{magSafe3, 20000, 140000}, {usbC, 15000, 45000}}, 20000, std::nullopt, true,
            Port::magneticConnector},
        {"external power unknown", twoAt20V, 20000, 96, std::nullopt, std::nullopt},
        {"no adapter voltage", twoAt20V, std::nullopt, 96, true, std::nullopt},
        {"zero milliwatts never match", {{usbC, 20000, 0}}, 20000, 0, true, std::nullopt},
        {"longer MagSafe text is no winner", {{QStringLiteral("MagSafeX"), 20000, 96000}}, 20000, 96, true,
            std::nullopt},
        {"missing port type", {{std::nullopt, 20000, 96000}}, 20000, 96, true, std::nullopt},
        {"watts round half away from zero", {{usbC, 20000, 64500}, {usbC, 20000, 64400}}, 20000, 65, true, Port::usbC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectPortFromWinners(c.winners, c.mv, c.w, c.external), c.expected) << c.name;
}

// Each input is type, connected, supplying. A single supplying port wins; if none supplies, a port
// can still be chosen because the other one is known to be unplugged.
TEST(SelectPortFromInputs, DecidesFromSupplyingAndConnectionFlags)
{
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        std::optional<Port> expected;
    };
    // Unknown and false differ here: a MagSafe port known to be unplugged leaves USB-C as the
    // answer, but one with an unknown connection leaves the question open. The type text is also
    // matched more loosely than for winners, where "MagSafeX" is refused.
    const Case cases[] = {
        {"USB-C supplies", {{usbC, true, true}, {magSafe3, false, false}}, Port::usbC},
        {"both supply", {{usbC, true, true}, {magSafe3, true, true}}, std::nullopt},
        {"MagSafe supplies, connection unknown", {{magSafe3, std::nullopt, true}, {usbC, true, false}},
            Port::magneticConnector},
        {"supplying but disconnected does not count", {{usbC, false, true}}, std::nullopt},
        {"nothing supplies, MagSafe unplugged", {{magSafe3, false, false}, {usbC, true, false}}, Port::usbC},
        {"nothing supplies, MagSafe unknown", {{magSafe3, std::nullopt, false}, {usbC, true, false}}, std::nullopt},
        {"nothing supplies, USB-C unplugged", {{usbC, false, false}, {magSafe3, true, false}}, Port::magneticConnector},
        {"longer MagSafe text is a MagSafe input", {{QStringLiteral("MagSafeX"), true, true}}, Port::magneticConnector},
        {"untyped inputs take no part", {{std::nullopt, true, true}}, std::nullopt},
        {"adapter inlet supplies", {{usbC, false, false}, {ac, true, true}}, Port::acAdapter},
        // Linux reports the adapter online for a USB-C charger too; the USB-C port is the input.
        {"USB-C and adapter inlet", {{usbC, true, true}, {ac, true, true}}, Port::usbC},
        {"nothing at all", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectPortFromInputs(c.inputs), c.expected) << c.name;
}

TEST(AdapterDetails, ParsesVoltageCurrentAndWatts)
{
    using Contract = std::optional<AdapterContract>;
    auto parse = [](QVariantMap details) { return parseAdapterDetails(details); };
    // ASSERT_TRUE leaves just this lambda, which is enough to keep the lines below from reading an
    // empty contract; the test then goes on with its next case.
    auto expect = [](const Contract& got, std::optional<double> mv, std::optional<double> w, const char* name) {
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->millivolts, mv) << name;
        EXPECT_EQ(got->watts, w) << name;
    };
    // 5000 mV times 3000 mA is 15 W. The product is used when no positive wattage is given.
    expect(parse({{QStringLiteral("Voltage"), 5000}, {QStringLiteral("Current"), 3000}}), 5000, 15, "computed watts");
    expect(parse({{QStringLiteral("Voltage"), 5000}, {QStringLiteral("Current"), 3000}, {QStringLiteral("Watts"), 0}}),
        5000, 15, "zero watts read as missing");
    expect(parse({{QStringLiteral("Watts"), 60}}), std::nullopt, 60, "watts only");
    // Text is trimmed and read as a number, and AdapterVoltage wins over Voltage. Without a
    // current the watts stay unknown.
    expect(parse({{QStringLiteral("AdapterVoltage"), QStringLiteral(" 20000 ")}, {QStringLiteral("Voltage"), 5000}}),
        20000, std::nullopt, "adapter voltage first, text numbers");
    expect(parse({{QStringLiteral("Watts"), 45}, {QStringLiteral("Current"), 3000}}), std::nullopt, 45,
        "current without voltage is ignored");
    EXPECT_EQ(parse({}), std::nullopt);
    // Neither value is usable, so the whole contract is empty rather than one with two empty
    // fields.
    EXPECT_EQ(
        parse({{QStringLiteral("Voltage"), true}, {QStringLiteral("Watts"), QStringLiteral("60W")}}), std::nullopt);
}

TEST(AdapterDetails, PositiveNumbers)
{
    EXPECT_EQ(parsePositiveNumber(QVariant(qint64(5))), 5.0);
    EXPECT_EQ(parsePositiveNumber(QVariant(QStringLiteral("\n2.5 "))), 2.5);
    // QVariant would convert true to 1, so booleans have to be turned away by type before any
    // conversion.
    EXPECT_EQ(parsePositiveNumber(QVariant(true)), std::nullopt);
    EXPECT_EQ(parsePositiveNumber(QVariant(-1)), std::nullopt);
    // Infinity passes a plain "greater than zero" test and needs a check of its own.
    EXPECT_EQ(parsePositiveNumber(QVariant(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(parsePositiveNumber(QVariant(QStringLiteral("12abc"))), std::nullopt);
    EXPECT_EQ(parsePositiveNumber(QVariant()), std::nullopt);
}

// The low band runs from 4500 mV up to but not including 6000, and full power starts above 6000,
// so exactly 6000 mV belongs to neither.
TEST(PDVerification, TargetBands)
{
    using T = PDVerificationTarget;
    EXPECT_EQ(matches(T::lowPower, 4500), true);
    EXPECT_EQ(matches(T::lowPower, 5999), true);
    EXPECT_EQ(matches(T::lowPower, 6000), false);
    EXPECT_EQ(matches(T::fullPower, 6000), false);
    EXPECT_EQ(matches(T::fullPower, 6001), true);
    EXPECT_EQ(matches(T::lowPower, 4499), false);
    EXPECT_EQ(matches(T::attachedVoltage, 1), true);
    // No voltage, zero and NaN all give "unknown" instead of "no match"; the window below ends
    // differently for the two.
    EXPECT_EQ(matches(T::attachedVoltage, 0), std::nullopt);
    EXPECT_EQ(matches(T::fullPower, std::nullopt), std::nullopt);
    EXPECT_EQ(matches(T::fullPower, std::nan("")), std::nullopt);
}

// The window's first value is its deadline on the same clock as the last argument of evaluate.
// Reaching the deadline already ends the wait.
TEST(PDVerification, WindowOutcomes)
{
    using O = PDVerificationOutcome;
    const AdapterContract at20V {20000, 60};
    const AdapterContract at5V {5000, 15};
    auto window = [](bool stable) {
        return PDVerificationWindow {10, PDVerificationTarget::fullPower, true, stable, std::nullopt};
    };

    auto w = window(false);
    EXPECT_EQ(w.evaluate(at20V, true, 1), O::confirmed);
    EXPECT_EQ(w.evaluate(at20V, false, 1), O::keepWaiting) << "needs external power";
    EXPECT_EQ(w.evaluate(std::nullopt, true, 1), O::keepWaiting);
    // At the deadline a reading that is known to miss the target is a timeout. A matching or
    // unreadable one is inconclusive, so a match that comes this late no longer confirms.
    EXPECT_EQ(w.evaluate(at5V, true, 10), O::timedOut);
    EXPECT_EQ(w.evaluate(at20V, true, 10), O::inconclusive);
    EXPECT_EQ(w.evaluate(std::nullopt, true, 11), O::inconclusive);
    EXPECT_EQ(w.evaluate(AdapterContract {std::nullopt, 60}, true, 11), O::inconclusive);

    // Stable full voltage: two matching samples 0.75 s to 3 s apart.
    w = window(true);
    EXPECT_EQ(w.evaluate(at20V, true, 1.0), O::keepWaiting);
    // The samples are 1.0 s apart, inside the allowed gap, so the second one confirms.
    EXPECT_EQ(w.evaluate(at20V, true, 2.0), O::confirmed);
    w = window(true);
    w.evaluate(at20V, true, 1.0);
    // After 0.5 s it is too early. The newer sample becomes the anchor, so the next gap is
    // measured from 1.5 and not from 1.0.
    EXPECT_EQ(w.evaluate(at20V, true, 1.5), O::keepWaiting);
    EXPECT_EQ(w.previousMatch, 1.5);
    w = window(true);
    w.evaluate(at20V, true, 1.0);
    // 3.5 s is too long a gap for the pair to count, and the late sample starts a new one.
    EXPECT_EQ(w.evaluate(at20V, true, 4.5), O::keepWaiting);
    EXPECT_EQ(w.previousMatch, 4.5);
    w = window(true);
    w.evaluate(at20V, true, 1.0);
    // A mismatch in between clears the anchor; otherwise the samples at 1.0 and 2.0 would confirm
    // across a drop to 5 V.
    EXPECT_EQ(w.evaluate(at5V, true, 1.5), O::keepWaiting);
    EXPECT_EQ(w.previousMatch, std::nullopt);
    EXPECT_EQ(w.evaluate(at20V, true, 2.0), O::keepWaiting) << "the anchor starts again";
    // A gap of 1 s would confirm, but the deadline is tested first.
    w.previousMatch = 9;
    EXPECT_EQ(w.evaluate(at20V, true, 10), O::inconclusive);
    EXPECT_EQ(w.previousMatch, 9) << "the timeout leaves the anchor";

    // With the third value false, external power may even be unknown.
    PDVerificationWindow noPowerNeeded {10, PDVerificationTarget::lowPower, false, false, std::nullopt};
    EXPECT_EQ(noPowerNeeded.evaluate(at5V, std::nullopt, 1), O::confirmed);
}

TEST(PlacePIO21BeforePDMO, OrdersTheOutputCommand)
{
    auto list = [](std::initializer_list<const char*> items) {
        QStringList l;
        for (const char* i : items)
            l << QString::fromLatin1(i);
        return l;
    };
    struct Case {
        QStringList in;
        QStringList out;
    };
    // The result holds AT+PIO21 once, directly before the AT+PDMO command, or at the end if there
    // is none. A late or repeated one is moved and merged, and an empty list still gains it.
    const Case cases[] = {
        {list({"AT+HALF0", "AT+PDMO2"}), list({"AT+HALF0", "AT+PIO21", "AT+PDMO2"})},
        {list({"AT+PDMO2", "AT+HALF1"}), list({"AT+PIO21", "AT+PDMO2", "AT+HALF1"})},
        {list({"AT+HALF0"}), list({"AT+HALF0", "AT+PIO21"})},
        {list({"AT+PIO21", "AT+PDMO1"}), list({"AT+PIO21", "AT+PDMO1"})},
        {list({"AT+PDMO1", "AT+PIO21", "AT+PIO21"}), list({"AT+PIO21", "AT+PDMO1"})},
        {list({}), list({"AT+PIO21"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placePIO21BeforePDMO(c.in, true, true), c.out) << c.in.join(',').toStdString();
        // Both flags must be set for the list to change; with either one off it comes back as it
        // was.
        EXPECT_EQ(placePIO21BeforePDMO(c.in, false, true), c.in);
        EXPECT_EQ(placePIO21BeforePDMO(c.in, true, false), c.in);
    }
}

TEST(SmartBattery, TemperatureAndHealth)
{
    test::FakePowerSource provider;
    EXPECT_EQ(readSmartBatteryTemperature(provider).temperature, std::nullopt);

    // Temperature is in hundredths of a degree: 3120 is 31.2. Health is 3626 / 4000 = 90.65 %; the
    // raw capacity of 1 is there to show that the nominal one goes first.
    provider.smartBattery = QVariantMap {{QStringLiteral("Temperature"), qint64(3120)},
        {QStringLiteral("DesignCapacity"), qint64(4000)}, {QStringLiteral("NominalChargeCapacity"), qint64(3626)},
        {QStringLiteral("AppleRawMaxCapacity"), qint64(1)}};
    auto reading = readSmartBatteryTemperature(provider);
    EXPECT_DOUBLE_EQ(*reading.temperature, 31.2);
    EXPECT_DOUBLE_EQ(*reading.health, 90.65);

    // 13000 would be 130 degrees and is dropped on its own. Health is still reported, now from the
    // raw capacity: 3000 / 4000 = 75 %.
    provider.smartBattery = QVariantMap {{QStringLiteral("Temperature"), qint64(13000)},
        {QStringLiteral("DesignCapacity"), qint64(4000)}, {QStringLiteral("AppleRawMaxCapacity"), qint64(3000)}};
    reading = readSmartBatteryTemperature(provider);
    EXPECT_EQ(reading.temperature, std::nullopt) << "above 125 degrees";
    EXPECT_DOUBLE_EQ(*reading.health, 75);

    // A design capacity of zero gives no percentage instead of a division by zero.
    EXPECT_EQ(smartBatteryHealthPercent({{QStringLiteral("DesignCapacity"), qint64(0)},
                  {QStringLiteral("NominalChargeCapacity"), qint64(10)}}),
        std::nullopt);
    EXPECT_EQ(smartBatteryHealthPercent({{QStringLiteral("DesignCapacity"), qint64(100)},
                  {QStringLiteral("NominalChargeCapacity"), QStringLiteral("90")},
                  {QStringLiteral("AppleRawMaxCapacity"), qint64(80)}}),
        80.0)
        << "a non-number nominal capacity falls back to the raw one";
}

class SelectedPowerPortTest : public test::VirtualTimeTest {
protected:
    test::LogCapture log_;
};

TEST_F(SelectedPowerPortTest, KeepsTheLastPortWhileExternalPowerIsCut)
{
    auto provider = std::make_shared<test::FakePowerSource>();
    // The fake is registered before the manager is first used, so the first reading already comes
    // from it.
    context_.context().set<PowerSourceProvider>(provider);
    provider->setBattery(50, false, false);
    auto& manager = BatteryManager::shared();
    EXPECT_EQ(manager.selectedHostPowerPort(), std::nullopt) << "nothing recognized yet";

    provider->setBattery(50, true, true);
    // 20000 mV times 3250 mA is 65 W, which fits the 65000 mW option given to the USB-C port
    // below. The inlet supplies too but has no winning option.
    provider->adapter
        = QVariantMap {{QStringLiteral("Voltage"), qint64(20000)}, {QStringLiteral("Current"), qint64(3250)}};
    PowerInputPort port;
    port.type = usbC;
    port.connected = true;
    port.supplying = true;
    port.winningOptions = {{20000, 65000}};
    PowerInputPort inlet;
    inlet.type = ac;
    inlet.connected = true;
    inlet.supplying = true;
    provider->ports = std::vector {port, inlet};
    advance(1);
    EXPECT_EQ(manager.selectedHostPowerPort(), Port::usbC);

    // The dongle cuts the power: the host runs on its battery, the last port stays reported.
    provider->setBattery(50, false, false);
    provider->adapter.reset();
    provider->ports = std::vector<PowerInputPort> {};
    advance(1);
    EXPECT_EQ(manager.selectedHostPowerPort(), Port::usbC);

    // Fed by the adapter inlet alone (its details tell nothing about itself).
    provider->setBattery(50, true, true);
    // An empty map carries no voltage, so winners can't decide and the flags do: USB-C is now
    // unplugged and the inlet supplies.
    provider->adapter = QVariantMap {};
    inlet.winningOptions.clear();
    port.connected = false;
    port.supplying = false;
    provider->ports = std::vector {port, inlet};
    advance(1);
    EXPECT_EQ(manager.selectedHostPowerPort(), Port::acAdapter);
}

// Winners are compared in whole millivolts, so 20000.5 isn't rounded to fit the 20000 option even
// though the 96 W agree. The port is connected but not marked as supplying, so the flags give no
// answer either.
TEST_F(SelectedPowerPortTest, NonIntegralAdapterVoltageFallsToTheInputs)
{
    test::FakePowerSource provider;
    provider.adapter = QVariantMap {{QStringLiteral("Voltage"), 20000.5}, {QStringLiteral("Watts"), qint64(96)}};
    PowerInputPort a;
    a.type = usbC;
    a.connected = true;
    a.winningOptions = {{20000, 96000}};
    provider.ports = std::vector {a};
    EXPECT_EQ(detectSelectedHostPowerPort(provider, true), std::nullopt) << "no winner, nothing supplying";
    EXPECT_EQ(detectSelectedHostPowerPort(provider, false), std::nullopt);
    provider.adapter = QVariantMap {{QStringLiteral("Voltage"), qint64(20000)}, {QStringLiteral("Watts"), qint64(96)}};
    // With a whole voltage the same port is found through its winning option, still without being
    // marked as supplying.
    EXPECT_EQ(detectSelectedHostPowerPort(provider, true), Port::usbC);
}

} // namespace
