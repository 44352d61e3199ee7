#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

namespace voltaro {

// A note in the user-defaults store that this application itself cut the dongle's output, so a
// later launch or background refresh knows the missing charge is its own doing.
class ChargePathMemory {
public:
    static void recordCut(const std::optional<QString>& deviceUUID);
    // Forgets a recorded cut; does nothing when none is recorded.
    static void clear(const QString& reason);
    // A timer plan of ours is armed in the dongle: every plan ends with the output off, so it may
    // hold the output off while nobody supervises it. Outlives a failed scan or an unplug the dongle
    // did not hear (unlike a cut): only the engine forgets it, back in charge of the dongle's timer or
    // letting go of it with the timer cleared.
    static void recordTimerPlan(const std::optional<QString>& deviceUUID);
    static void forgetTimerPlan(const QString& reason);
    static bool wasCutByUs(const QSet<QUuid>& devices);
    // The write path's word on the commands that switch a dongle's output: from the moment an
    // output-off is on its way to `device` the dongle may hold the power off (its answer may never
    // come back when the link goes with it), until it answers an output-on with its output on. An
    // output-off to a dongle this computer does not know (a neighbour under test) leaves the
    // recorded cut of another dongle as it is.
    static void noteOutputOffWritten(const QUuid& device);
    static void noteOutputOnTaken(const QUuid& device);
    // The dongle a recorded cut names, if any.
    static std::optional<QUuid> cutDevice();
    // A cut or a timer plan of ours may keep the charge from these devices away: supervision has to
    // come back even though the laptop sees no power.
    static bool mayHoldTheOutputOff(const QSet<QUuid>& devices);
};

} // namespace voltaro
