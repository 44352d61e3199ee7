/*
 * Turns desktop settings read over D-Bus into two published values, the colour scheme and whether
 * to reduce motion. Starting subscribes to changes and then asks for three keys; replies and
 * change signals both end in `apply`, which ignores other keys. Motion comes from two keys that
 * may answer in any order, so the last reading of each is kept and the result worked out anew from
 * both.
 */
#include "ui/kit/appearance_portal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace voltaro {

namespace {

const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
const QString kMotionKey = QStringLiteral("reduced-motion");
const QString kGnomeNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kAnimationsKey = QStringLiteral("enable-animations");

// Read() wraps the value in one or two variants, depending on the portal's version.
QVariant unwrap(QVariant value)
{
    // A value wrapped twice takes two passes, then the plain type inside ends the loop; the bound
    // stops it on deeper nesting.
    for (int i = 0;
         i < 3 && value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

AppearancePortal::AppearancePortal(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , bus_(std::move(bus))
{
}

std::optional<ColorScheme> AppearancePortal::schemeFor(const QVariant& portalValue)
{
    const QVariant value = unwrap(portalValue);
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    if (number == 1)
        return ColorScheme::dark;
    if (number == 2)
        return ColorScheme::light;
    return std::nullopt;
}

void AppearancePortal::start()
{
    if (!bus_.isConnected())
        return;
    // Subscribed before reading, so a change made while the reads are under way is not missed. The
    // slot is found by its signature text, which has to match the declaration.
    bus_.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(kNamespace, kKey);
    read(kNamespace, kMotionKey);
    read(kGnomeNamespace, kAnimationsKey);
}

void AppearancePortal::read(const QString& nameSpace, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    call << nameSpace << key;
    // The reply does not say which key it answers, so the lambda carries both names along.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, nameSpace, key](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return; // no portal, or it does not know the key: the preference stays unknown
        apply(nameSpace, key, reply.arguments().first());
    });
}

void AppearancePortal::settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value)
{
    apply(nameSpace, key, value.variant());
}

// With "reduced-motion" 0 and "enable-animations" false the result is true; with "reduced-motion"
// 1 it is true whatever the other key says.
void AppearancePortal::apply(const QString& nameSpace, const QString& key, const QVariant& portalValue)
{
    if (nameSpace == kNamespace && key == kKey) {
        scheme.setIfChanged(schemeFor(portalValue));
        return;
    }
    const QVariant value = unwrap(portalValue);
    if (nameSpace == kNamespace && key == kMotionKey) {
        bool ok = false;
        const uint number = value.toUInt(&ok);
        reducedMotion_ = ok ? std::optional<bool>(number == 1) : std::nullopt;
    } else if (nameSpace == kGnomeNamespace && key == kAnimationsKey) {
        // The exact type is checked because QVariant would also convert numbers and strings to a
        // bool.
        animationsEnabled_
            = value.metaType() == QMetaType::fromType<bool>() ? std::optional<bool>(value.toBool()) : std::nullopt;
    } else {
        return;
    }
    // "No preference" in the common key leaves the word to the desktop's own.
    if (reducedMotion_ == true)
        reduceMotion.setIfChanged(true);
    else if (animationsEnabled_)
        reduceMotion.setIfChanged(!*animationsEnabled_);
    else
        reduceMotion.setIfChanged(reducedMotion_);
}

} // namespace voltaro
