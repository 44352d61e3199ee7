#pragma once

#include <type_traits>

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <optional>

namespace voltaro {

// The connected dongle's capability word (0 at launch); the engine stores each capability reply.
std::int64_t deviceCapabilities();
void setDeviceCapabilities(std::int64_t capabilities);
// True when the mask shares a set bit with deviceCapabilities().
bool deviceHasCapability(std::int64_t mask);

// Posts "controlVClabelObservers" with the one entry key -> value.
void updateControlLabel(const QString& key, const QString& value);
// Whether anyone shows the labels (a window); a text for none is not worth making.
bool controlLabelsWatched();
// The same for a text made by `make`, which runs only when someone shows the labels.
template <class Make, std::enable_if_t<std::is_invocable_r_v<QString, Make>, int> = 0>
void updateControlLabel(const QString& key, Make&& make)
{
    if (controlLabelsWatched())
        updateControlLabel(key, make());
}

// The symbol shown when no dongle image fits.
inline const QString genericDeviceIconName = QStringLiteral("dot.radiowaves.left.and.right");

// The image key of a dongle model from its short service id ("ffd6", ...).
std::optional<QString> iconKey(const std::optional<QString>& serviceID, const std::optional<QString>& name);
// The name itself, or its lower- or upper-case form, when the image assets hold it.
std::optional<QString> existingImageName(const std::optional<QString>& name);
// The first service UUID text (16-bit "FFAA" or 128-bit form) that leads to an image.
std::optional<QString> deviceIconName(const QStringList& serviceUUIDs, const std::optional<QString>& deviceName);

// What the icon lookup needs to know of a peripheral the Bluetooth link has seen.
struct PeripheralIconInfo {
    QUuid identifier;
    std::optional<QString> name;
    QStringList discoveredServiceUUIDs;
};

// The Bluetooth link's side of the icon lookup; registered in the AppContext by the composition root.
class DeviceIconSource {
public:
    virtual ~DeviceIconSource() = default;
    // The first seen peripheral with this identifier.
    virtual std::optional<PeripheralIconInfo> seenPeripheral(const QUuid& identifier) const = 0;
    // Service UUID texts remembered from the advertisement of this identifier.
    virtual std::optional<QStringList> advertisedServiceUUIDs(const QUuid& identifier) const = 0;
};

// Image or symbol name for a dongle identifier; never empty.
QString deviceIconName(const QUuid& deviceID);
// Image or symbol name for a peripheral; never empty.
QString deviceIconName(const std::optional<PeripheralIconInfo>& peripheral);

// Which image names the assets hold. The default looks for ":/images/<name>.png" or ".svg".
void setImageAssetLookup(std::function<bool(const QString&)> exists);

} // namespace voltaro
