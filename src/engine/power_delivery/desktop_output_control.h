#pragma once

#include "engine/supervision/desktop_output_hold_restore.h"
#include "platform/runtime/date.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>

namespace voltaro {

class ControlEngine;

// The laptop dongle's output operations: the charge-limit cut and its confirmation, the buffered
// hold in basic 5 V (with its step-by-step restore), the fail-safe release and the resume. Every
// command goes through the paced queue behind a gate that holds the engine weakly and checks that
// the link, the pause state and the hold it was planned for are still the same.
class DesktopOutputControl {
public:
    static constexpr double kCutConfirmWindow = 5.0;
    static constexpr double kHoldStepTimeout = 5.0;

    static bool isMacLaptopFailsafeOverdue(ControlEngine& engine);
    static bool isMacChargeLimitCutConfirmed(ControlEngine& engine);
    static void markMacChargeLimitCutPending(ControlEngine& engine);
    static void sendMacChargeLimitCut(ControlEngine& engine);
    static void selectMacBasicPowerMode(ControlEngine& engine, bool withHoldRestore, Date now);
    static void resumeMacOutput(
        ControlEngine& engine, const QStringList& failsafeCommands, Date now, const QString& origin);
    static void advanceMacBufferedHoldRestore(ControlEngine& engine, MacBufferedHoldRestore::Evidence evidence);

    static bool isMacBasicHoldStillWanted(
        ControlEngine& engine, const std::optional<QUuid>& peripheralID, std::uint64_t generation);
    static bool shouldResumeMacOutput(ControlEngine& engine, const std::optional<QUuid>& peripheralID);

private:
    static void sendMacBufferedHoldRestoreStep(
        ControlEngine& engine, const std::shared_ptr<MacBufferedHoldRestore>& restore);
};

} // namespace voltaro
