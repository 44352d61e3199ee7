/*
 * Supplies the strings by which a poster and an observer meet without including each other: one
 * namespace for the notification names, one for the keys of the values sent along.
 * setManualChargeLimit shows the pattern: it posts Notifications::manualChargeLimitSet with the
 * value under NotificationKeys::limit, and an observer needs the same two constants to receive it.
 * Renaming an identifier is checked by the compiler, but changing a text is not, and it cuts off
 * whoever uses the text directly. `inline` makes each constant one object shared by all
 * translation units, where plain `const` would give every unit its own.
 */
#pragma once

#include <QString>

// The application-wide names of the in-process notification centre, and the keys of their
// payloads. Posters and observers use these constants; the texts themselves are part of the
// contract too (some components post by text).
namespace voltaro::Notifications {

// Compare these names as whole strings: this text is also the beginning of
// "requestTakeChargeActionOptimized", and it differs from "takeChargeAction" by more than letter
// case, so a prefix or substring match would mix up separate notifications.
inline const QString requestTakeChargeAction = QStringLiteral("requestTakeChargeAction");
inline const QString requestTakeChargeActionOptimized = QStringLiteral("requestTakeChargeActionOptimized");
inline const QString requestSchedulerCheck = QStringLiteral("requestSchedulerCheck");
inline const QString requestHandleBluetoothPoweredOn = QStringLiteral("requestHandleBluetoothPoweredOn");
inline const QString takeChargeAction = QStringLiteral("takeChargeAction");
inline const QString controlEngineStarted = QStringLiteral("controlEngineStarted");
inline const QString controlEngineStopped = QStringLiteral("controlEngineStopped");
inline const QString activeLimitChanged = QStringLiteral("activeLimitChanged");
inline const QString powerModeChanged = QStringLiteral("powerModeChanged");
// The power after a power command stayed too low: the dongle went back to basic 5 V. User info
// "voltage", "threshold", "timeout" (doubles).
inline const QString voltageWatcherSafeMode = QStringLiteral("voltageWatcherSafeMode");
inline const QString pdSupplyStatusChanged = QStringLiteral("pdSupplyStatusChanged");
inline const QString bufferedDischargeModeChanged = QStringLiteral("bufferedDischargeModeChanged");
// The text says "carPlay" where the identifier says only "car". Code that posts by text has to use
// "carPlayModeChanged"; a text built from the identifier would name a different notification.
inline const QString carModeChanged = QStringLiteral("carPlayModeChanged");
// As with carModeChanged, the text keeps the "carPlay" spelling.
inline const QString carHostConnectionChanged = QStringLiteral("carPlayHostConnectionChanged");
inline const QString didEnterBackgroundCustom = QStringLiteral("didEnterBackgroundCustom");
inline const QString didBecomeActiveCustom = QStringLiteral("didBecomeActiveCustom");
// Posted by setManualChargeLimit after the record was changed and saved. The payload holds the new
// limit alone, not the index of the record, so an observer that needs to know which device it
// belongs to has to find that out elsewhere.
inline const QString manualChargeLimitSet = QStringLiteral("manualChargeLimitSet");
// Separate from manualChargeLimitSet: setManualChargeLimit does not post this name itself, so code
// that must react to both kinds of change has to observe both.
inline const QString chargeLimitChangedExternally = QStringLiteral("chargeLimitChangedExternally");
inline const QString settingsChangedExternally = QStringLiteral("settingsChangedExternally");
inline const QString didUpdateVoltaroSettings = QStringLiteral("didUpdateVoltaroSettings");
inline const QString settingsStateNeedsRefresh = QStringLiteral("settingsStateNeedsRefresh");
inline const QString schedulerStatusChanged = QStringLiteral("schedulerStatusChanged");
inline const QString updateBatteryLevel = QStringLiteral("updateBatteryLevel");
inline const QString updateBatteryState = QStringLiteral("updateBatteryState");
inline const QString updateBatteryTemp = QStringLiteral("updateBatteryTemp");
inline const QString startExternalBatteryTimeCounter = QStringLiteral("startExternalBatteryTimeCounter");
inline const QString refreshExternalChargingChart = QStringLiteral("refreshExternalChargingChart");
inline const QString peripheralConnected = QStringLiteral("peripheralConnected");
inline const QString peripheralDisconnected = QStringLiteral("peripheralDisconnected");
inline const QString peripheralCharacteristicsDiscovered = QStringLiteral("peripheralCharacteristicsDiscovered");
// One text received from the dongle, in the user info under NotificationKeys::message, as decoded
// (untrimmed). Each post carries its own text: two replies in one turn stay two.
inline const QString newMessageNotificationKey = QStringLiteral("newMessageNotificationKey");
inline const QString didDiscoverBLEdevices = QStringLiteral("didDiscoverBLEdevices");
inline const QString updateBluetoothPopup = QStringLiteral("updateBluetoothPopup");
inline const QString userRequestedDisconnection = QStringLiteral("userRequestedDisconnection");
inline const QString deviceNameChanged = QStringLiteral("deviceNameChanged");
inline const QString hardwareModeDataUpdate = QStringLiteral("hardwareModeDataUpdate");
inline const QString scannerDidStartVerification = QStringLiteral("scannerDidStartVerification");
inline const QString scannerDidStopVerification = QStringLiteral("scannerDidStopVerification");
inline const QString scannerDidUpdateDeviceList = QStringLiteral("scannerDidUpdateDeviceList");
inline const QString scannerSuccessfulConnection = QStringLiteral("scannerSuccessfulConnection");
inline const QString scannerDidFailTestForDevice = QStringLiteral("scannerDidFailTestForDevice");
inline const QString scannerStatusUpdate = QStringLiteral("scannerStatusUpdate");
inline const QString deviceTestingStarted = QStringLiteral("deviceTestingStarted");
inline const QString deviceTestingEnded = QStringLiteral("deviceTestingEnded");
inline const QString controlViewConnectionStatusUpdate = QStringLiteral("controlViewConnectionStatusUpdate");
inline const QString updateUILabel = QStringLiteral("updateUILabel");
// This text is the beginning of "scannerDidStartVerification", so it too needs a whole-string
// comparison.
inline const QString scannerDidStart = QStringLiteral("scannerDidStart");
// Three similar names are three separate notifications: "scannerDidStop", "scannerDidStopScanning"
// and "scanningStopped". Observing one does not bring the posts of the others, so check which one
// a poster uses before replacing or merging them.
inline const QString scannerDidStop = QStringLiteral("scannerDidStop");
inline const QString scannerDidStopScanning = QStringLiteral("scannerDidStopScanning");
inline const QString scanningStopped = QStringLiteral("scanningStopped");
inline const QString scannerDidConfirmConnection = QStringLiteral("scannerDidConfirmConnection");
inline const QString scannerWillTestDevice = QStringLiteral("scannerWillTestDevice");
inline const QString checkmarkDevice = QStringLiteral("checkmarkDevice");
// Despite the ending "Observers", this and the next constant are plain notification names, not
// collections.
inline const QString scannerVClabelObservers = QStringLiteral("scannerVClabelObservers");
inline const QString controlVClabelObservers = QStringLiteral("controlVClabelObservers");
inline const QString switchTabBarIndex = QStringLiteral("switchTabBarIndex");
inline const QString dismissOfflineModePopup = QStringLiteral("dismissOfflineModePopup");
// Identifier and text differ here as well: the text is "showMacOSAppPopup", and that is what a
// component posting by text must send.
inline const QString showDesktopAppPopup = QStringLiteral("showMacOSAppPopup");
inline const QString showFleetPairing = QStringLiteral("showFleetPairing");
inline const QString showFleetDashboard = QStringLiteral("showFleetDashboard");
// The next three texts differ only in their middle word (Popup, Active, Power). A mix-up still
// compiles, since all of them are QStrings.
inline const QString manualSwitchPopupStateChanged = QStringLiteral("manualSwitchPopupStateChanged");
inline const QString manualSwitchActiveStateChanged = QStringLiteral("manualSwitchActiveStateChanged");
inline const QString manualSwitchPowerStateChanged = QStringLiteral("manualSwitchPowerStateChanged");
inline const QString showManualSwitchDisableConfirmation = QStringLiteral("showManualSwitchDisableConfirmation");
inline const QString fleetLinkChanged = QStringLiteral("fleetLinkChanged");
inline const QString fleetLinkRevoked = QStringLiteral("fleetLinkRevoked");
// Posted on the main queue after an event was added to the charge history.
inline const QString chargeEventLogChanged = QStringLiteral("chargeEventLogChanged");

// The application shell: the first-launch screen, the window's shape, links and places to open.
inline const QString dismissLaunchScreen = QStringLiteral("DismissLaunchScreen");
// Starts with a capital letter in the text but not in the identifier, as dismissLaunchScreen does.
inline const QString showLaunchScreen = QStringLiteral("ShowLaunchScreen");
inline const QString landscapeModeChanged = QStringLiteral("landscapeModeChanged");
// The text carries the prefix "Voltaro", which the identifier leaves out; the same goes for
// menuDestinationRequested below.
inline const QString deepLinkReceived = QStringLiteral("VoltaroDeepLinkReceived");
inline const QString menuDestinationRequested = QStringLiteral("VoltaroMenuDestinationRequested");

// Posted after the settings array in memory was found unusable and replaced by defaults.
inline const QString settingsWereReset = QStringLiteral("SettingsWereReset");

} // namespace voltaro::Notifications

// User-info keys of the notifications above.
namespace voltaro::NotificationKeys {

// In this namespace every text equals its identifier, unlike some of the names above. The
// constants fix only the spelling of a key: which notification carries it, and with what value
// type, is a matter between poster and observer, so change both sides together.
inline const QString activeLimit = QStringLiteral("activeLimit");
inline const QString mode = QStringLiteral("mode");
inline const QString enabled = QStringLiteral("enabled");
inline const QString source = QStringLiteral("source");
// OneTimeOccurrence spells out the same word as a JSON field of its own, so changing this constant
// does not alter the stored format.
inline const QString deviceIndex = QStringLiteral("deviceIndex");
// setManualChargeLimit puts a std::int64_t under this key.
inline const QString limit = QStringLiteral("limit");
inline const QString keys = QStringLiteral("keys");
inline const QString status = QStringLiteral("status");
inline const QString level = QStringLiteral("level");
inline const QString state = QStringLiteral("state");
inline const QString rawState = QStringLiteral("rawState");
inline const QString peripheral = QStringLiteral("peripheral");
inline const QString rssi = QStringLiteral("rssi");
inline const QString newName = QStringLiteral("newName");
inline const QString devices = QStringLiteral("devices");
inline const QString isManualConnection = QStringLiteral("isManualConnection");
// A different entry from `deviceID` and `peripheral`: a value stored under one of them is not
// found under the others.
inline const QString peripheralID = QStringLiteral("peripheralID");
inline const QString statusText = QStringLiteral("statusText");
inline const QString checker = QStringLiteral("checker");
inline const QString deviceID = QStringLiteral("deviceID");
inline const QString success = QStringLiteral("success");
inline const QString labelName = QStringLiteral("labelName");
inline const QString text = QStringLiteral("text");
// The payload of voltageWatcherSafeMode does not use this key: its entry is called "voltage",
// which has no constant here, nor do "threshold" and "timeout".
inline const QString volts = QStringLiteral("volts");
inline const QString amps = QStringLiteral("amps");
inline const QString watts = QStringLiteral("watts");
inline const QString watthours = QStringLiteral("watthours");
// Distinct from `deviceIndex`. Words as common as this one are best used with their namespace in
// front: a using-directive could make `index` ambiguous with the POSIX function of that name.
inline const QString index = QStringLiteral("index");
inline const QString isOpen = QStringLiteral("isOpen");
inline const QString isActive = QStringLiteral("isActive");
inline const QString confirmed = QStringLiteral("confirmed");
inline const QString modeChange = QStringLiteral("modeChange");
// Since the dongle's text arrives untrimmed, an observer that compares it with an exact word has
// to allow for surrounding whitespace.
inline const QString message = QStringLiteral("message");
inline const QString resizeWindow = QStringLiteral("resizeWindow");

} // namespace voltaro::NotificationKeys
