#pragma once

#include "ui/control/popups/capability_popup_content.h"
#include "ui/control/popups/popup_widgets.h"

#include <QUrl>

namespace voltaro {

// Tells the user that a feature needs a newer dongle, which models have it, and offers the shop.
// Every way out (Close, a click outside, the shop button) runs `close`.
class CapabilityNotSupportedPopup : public DimmedPopup {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;

    CapabilityNotSupportedPopup(
        CapabilityPopupContent::Feature feature, std::function<void()> close, QWidget* parent = nullptr);

    // Opens links in the system browser unless replaced (tests).
    static void setUrlOpenerForTesting(UrlOpener opener);

private:
    CapabilityNotSupportedPopup(
        QWidget* content, CapabilityPopupContent::Feature feature, std::function<void()> close, QWidget* parent);
};

} // namespace voltaro
