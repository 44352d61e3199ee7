/*
 * Tests how the colour scheme and the motion setting are found, followed and turned into readable
 * colours. The D-Bus tests register StandInPortal on the private bus's server connection and let
 * an AppearancePortal read it through the client connection; they are skipped, with the reason,
 * when that bus does not start. Replies and signals arrive later than the calls that cause them,
 * so those tests wait on the reader's observable values. The colour tests that set a preference on
 * the shared Theme reset it at the end, because later tests in the process use the same object.
 */
#include "support/private_bus.h"
#include "ui/kit/appearance_portal.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPalette>
#include <gtest/gtest.h>

using namespace voltaro;

TEST(ThemeTest, TheUserChoiceWinsAndSystemFollowsTheDesktop)
{
    // An empty `preference` means the user has chosen nothing; an empty `desktop` means the
    // desktop states no scheme.
    struct Case {
        std::optional<QString> preference;
        std::optional<ColorScheme> desktop;
        ColorScheme expected;
    };
    // An explicit "light" or "dark" beats the desktop. Anything else follows it, including a word
    // that is not recognised: "sepia" on a dark desktop gives dark. With no answer from the
    // desktop either, the result is light.
    const Case cases[] = {
        {QStringLiteral("light"), ColorScheme::dark, ColorScheme::light},
        {QStringLiteral("dark"), ColorScheme::light, ColorScheme::dark},
        {QStringLiteral("system"), ColorScheme::dark, ColorScheme::dark},
        {QStringLiteral("system"), std::nullopt, ColorScheme::light},
        {std::nullopt, ColorScheme::dark, ColorScheme::dark},
        {QStringLiteral("sepia"), ColorScheme::dark, ColorScheme::dark},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveColorScheme(c.preference, c.desktop), c.expected)
            << c.preference.value_or("none").toStdString();
}

TEST(ThemeTest, PortalValuesMapToSchemes)
{
    // The number may come wrapped in one D-Bus variant, in two, or bare, and has to be unwrapped
    // to the same meaning: 1 is dark, 2 is light. Numbers such as 0 and 7, and text such as
    // "dark", give no scheme instead of a guess.
    EXPECT_EQ(AppearancePortal::schemeFor(QVariant::fromValue(QDBusVariant(QVariant(1u)))), ColorScheme::dark);
    EXPECT_EQ(AppearancePortal::schemeFor(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(2u))))),
        ColorScheme::light);
    EXPECT_EQ(AppearancePortal::schemeFor(QVariant(0u)), std::nullopt);
    EXPECT_EQ(AppearancePortal::schemeFor(QVariant(7u)), std::nullopt);
    EXPECT_EQ(AppearancePortal::schemeFor(QVariant(QStringLiteral("dark"))), std::nullopt);
}

namespace {

// The settings portal as the desktop offers it, with a colour scheme the test sets.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Starts at 1, so a reader that has just started sees dark.
    uint colorScheme = 1;
    uint reducedMotion = 0;
    QVariant gnomeAnimations; // the desktop's own key; none: not offered
    // Borrowed from the private bus; it must be set before change(), which sends through it.
    QDBusConnection* bus = nullptr;

public Q_SLOTS:
    // Exported as a D-Bus method under this very name, through ExportAllSlots. The two appearance
    // keys answer with a variant inside a variant, while the desktop's own key is wrapped once, so
    // a reader has to cope with both depths.
    QDBusVariant Read(const QString& nameSpace, const QString& key)
    {
        if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(colorScheme)));
        if (nameSpace == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("reduced-motion"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(reducedMotion)));
        if (nameSpace == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations")
            && gnomeAnimations.isValid())
            return QDBusVariant(gnomeAnimations);
        // A key that is not offered is answered with a plain 0 and not with an error. That
        // includes the animations key while gnomeAnimations is invalid.
        return QDBusVariant(QVariant(0u));
    }

public:
    // Shorthand for numeric keys: change(ns, 2) announces color-scheme 2. QVariant(value) keeps
    // the unsigned type that Read() also uses.
    void change(const QString& nameSpace, uint value, const QString& key = QStringLiteral("color-scheme"))
    {
        change(nameSpace, key, QVariant(value));
    }
    // Announces a value without storing it: the fields above keep their start values, so a later
    // Read() would still return the old one. The tests therefore depend on the reader taking the
    // new value from the signal itself.
    void change(const QString& nameSpace, const QString& key, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            AppearancePortal::path, AppearancePortal::interface, QStringLiteral("SettingChanged"));
        // The arguments are namespace, key and value, with the value in a single variant, one
        // layer less than Read() uses for the appearance keys.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        bus->send(signal);
    }
};

} // namespace

TEST(ThemeTest, FollowsTheDesktopPortalOverDBus)
{
    test::PrivateBus bus(QStringLiteral("theme-portal"));
    QString why;
    if (!bus.start(why))
        GTEST_SKIP() << why.toStdString();
    StandInPortal portal;
    portal.bus = &bus.server();
    // The object is registered before the service name, so whoever finds the name on the bus also
    // finds the object behind it.
    ASSERT_TRUE(bus.server().registerObject(AppearancePortal::path, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.server().registerService(AppearancePortal::service));

    AppearancePortal reader(bus.client());
    reader.start();
    // The first value comes with a reply, so it is awaited before being compared.
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return reader.scheme.get().has_value(); }));
    EXPECT_EQ(reader.scheme.get(), ColorScheme::dark);

    // Another namespace's change is not ours.
    portal.change(QStringLiteral("org.gnome.desktop.interface"), 2);
    portal.change(QStringLiteral("org.freedesktop.appearance"), 2);
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return reader.scheme.get() == ColorScheme::light; }));

    // Zero means no preference: the scheme has to become empty again and not stay at the light it
    // had before.
    portal.change(QStringLiteral("org.freedesktop.appearance"), 0);
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return !reader.scheme.get().has_value(); }));
}

TEST(ThemeTest, ReducedMotionFollowsTheCommonKeyElseTheDesktopsOwn)
{
    test::PrivateBus bus(QStringLiteral("motion-portal"));
    QString why;
    if (!bus.start(why))
        GTEST_SKIP() << why.toStdString();
    StandInPortal portal;
    portal.bus = &bus.server();
    // Set before the reader starts, because this value is to be found by the initial read and not
    // through a signal.
    portal.gnomeAnimations = QVariant(false);
    ASSERT_TRUE(bus.server().registerObject(AppearancePortal::path, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.server().registerService(AppearancePortal::service));

    AppearancePortal reader(bus.client());
    reader.start();
    // "No preference" in the common key; the desktop's animations are off (its key is read last).
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return reader.reduceMotion.get() == true; }));

    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    const QString common = QStringLiteral("org.freedesktop.appearance");
    // Animations on gives no reduction. The common key at 1 then wins over it and reduces motion.
    // At 7 the common key drops out, and since animations are still on the result goes back to
    // false.
    portal.change(gnome, QStringLiteral("enable-animations"), QVariant(true));
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return reader.reduceMotion.get() == false; }));
    portal.change(common, 1, QStringLiteral("reduced-motion"));
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return reader.reduceMotion.get() == true; }));
    // An unknown value of the common key says nothing; the desktop's own says move.
    portal.change(common, 7, QStringLiteral("reduced-motion"));
    ASSERT_TRUE(test::PrivateBus::waitFor([&] { return reader.reduceMotion.get() == false; }));
    EXPECT_EQ(reader.scheme.get(), ColorScheme::dark) << "motion keys leave the scheme alone";
}

TEST(ThemeTest, WithoutAPortalThePreferenceStaysUnknown)
{
    test::PrivateBus bus(QStringLiteral("theme-noportal"));
    QString why;
    if (!bus.start(why))
        GTEST_SKIP() << why.toStdString();
    AppearancePortal reader(bus.client());
    int deliveries = 0;
    // Subscribing replays the current value at once, so the count is already 1 before start(). It
    // must stay there, as a failed read leaves the scheme empty and is not worth a delivery.
    auto sub = reader.scheme.subscribe([&](const auto&) { ++deliveries; });
    reader.start();
    // The call fails with "service unknown"; wait for the failed reply to come back.
    QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    // The ping goes to the bus itself, which answers without any portal. It is a blocking call on
    // the reader's own connection, made after the reader's calls, and processEvents() then hands
    // out the replies that have come in.
    bus.client().call(ping);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reader.scheme.get().has_value());
    EXPECT_EQ(deliveries, 1); // only the replay on subscription
}

// A label on the accent fills that carry text (buttons, badges) reads at 4.5:1 or better in either
// scheme; white stays where it reads.
TEST(ThemeTest, TextOnAnAccentFillReads)
{
    // The two extremes pin down the formula: (1 + 0.05) / (0 + 0.05) = 21.
    EXPECT_NEAR(voltaro::contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_EQ(voltaro::textColorOn(QColor(0x0A, 0x6C, 0xE0)), QColor(Qt::white)); // light blue: 4.97
    for (const auto scheme : {voltaro::ColorScheme::light, voltaro::ColorScheme::dark}) {
        // Palette::of() takes the scheme as an argument, so both are checked here without touching
        // the shared theme.
        const voltaro::Palette& p = voltaro::Palette::of(scheme);
        for (const char* name : {"blue", "red", "green", "orange", "gray", "yellow"}) {
            const QColor fill = p.named(QLatin1String(name));
            EXPECT_GE(voltaro::contrastRatio(voltaro::textColorOn(fill), fill), 4.5)
                << name << (scheme == voltaro::ColorScheme::dark ? " dark" : " light");
        }
    }
}

// A focus ring drawn as a button's border stands out from the button's own fill (the blue ring on
// a blue button would not), in either scheme.
TEST(ThemeTest, AFocusBorderStandsOutFromTheFillItIsDrawnOn)
{
    using namespace voltaro;
    for (const char* scheme : {"light", "dark"}) {
        // Palette::current() follows the shared theme, so the preference is set before the palette
        // is fetched, anew for each scheme.
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        const Palette& p = Palette::current();
        // Neutral greys and the secondary background are tested next to the accents, as buttons
        // may be filled with them too. The limit is 3:1, lower than the 4.5:1 for text, because a
        // border only has to be seen and not read.
        for (const QColor& fill : {p.blue, p.red, p.green, p.orange, p.gray, p.gray4, p.secondaryBackground})
            EXPECT_GE(contrastRatio(focusBorderOn(fill), fill), 3.0) << scheme << " " << fill.name().toStdString();
    }
    Theme::shared().setPreference(std::nullopt);
}

#include "theme_test.moc"

TEST(ThemeTest, DisabledTextOfTheStandardWidgetsIsDrawnFlatInBothSchemes)
{
    // Menus etch a disabled line with the palette's light and shadow colours: a bright copy one
    // pixel off, which in dark reads as embossed. In the window's colour it is not seen.
    for (const auto scheme : {ColorScheme::dark, ColorScheme::light}) {
        // The application's palette is read straight after this call, so a change of preference
        // has to reach it before setPreference() returns.
        Theme::shared().setPreference(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QPalette palette = QApplication::palette();
        const QColor behind = palette.color(QPalette::Disabled, QPalette::Window);
        // Ties the window colour to the scheme just set; without this the checks below could pass
        // on the palette of the previous round.
        EXPECT_EQ(behind, Palette::of(scheme).background);
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Light), behind);
        EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Shadow), behind);
        // The text itself must keep a colour of its own, or a disabled line would vanish along
        // with its etching.
        EXPECT_NE(palette.color(QPalette::Disabled, QPalette::Text), behind);
    }
    Theme::shared().setPreference(std::nullopt);
}
