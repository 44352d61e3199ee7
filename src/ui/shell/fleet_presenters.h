#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>

namespace voltaro {

class PresentationHost;

// The fleet screens the main view shows, registered by the fleet folder at start (the shell does
// not build them itself). Unregistered, nothing is shown.
struct FleetPresenters {
    // The promotion banner above the Scan tab's screen.
    std::function<QWidget*(std::function<void()> onSetUp, QWidget* parent)> promoBanner;
    // The pairing sheet; `onClosed` runs once when it goes.
    std::function<void(PresentationHost& host, std::function<void()> onClosed)> presentPairing;
    // The dashboard sheet: `onSetUp` asks for the pairing sheet, `onPairLink` hands a followed link.
    std::function<void(PresentationHost& host, std::function<void()> onSetUp,
        std::function<void(const QUrl&)> onPairLink, std::function<void()> onClosed)>
        presentDashboard;
    // The one-time fleet introduction laid over the main view; each answer hands over once.
    std::function<QWidget*(std::function<void()> onGetStarted, std::function<void()> onDismiss, QWidget* parent)>
        introSplash;

    static FleetPresenters& shared();
};

} // namespace voltaro
