#pragma once

#include <QString>

namespace voltaro {

// What the computer is, as the fleet service is told it: a model identifier and a readable name.
// The identifier comes from the firmware's DMI table (vendor, product name, product version) or,
// on boards without one, the device tree's model; the serial number is left out, as reading it
// needs root.
class HardwareIdentity {
public:
    // The value of SIMULATOR_MODEL_IDENTIFIER when it is set (even when empty), else the
    // computer's own identifier, read once per process.
    static QString modelIdentifier();
    // The readable name of modelIdentifier().
    static QString marketingName();
    // The name sent to the fleet service: the readable name alone, since no serial number is read.
    static QString modelName();

    // The identifier read from a sysfs/procfs tree rooted at `root` ("/" on a real system):
    // "Computer" when nothing usable is there.
    static QString readHardwareModel(const QString& root);
    // The name for an identifier: a known family by prefix, else "Computer (<identifier>)".
    static QString marketingName(const QString& identifier);
};

} // namespace voltaro
