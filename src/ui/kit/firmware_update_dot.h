#pragma once

#include "platform/runtime/published.h"

#include <QWidget>
#include <optional>

namespace voltaro {

// The small red dot that announces a firmware release waiting for the dongle, laid over the
// top-trailing corner of an icon. It takes no layout space and follows `pendingVersion` (the
// shared firmware badge) for as long as it lives; with `show` false it never appears.
class FirmwareUpdateDot : public QWidget {
    Q_OBJECT
public:
    // Becomes a child of `icon`; `accessibleLabel` is what a screen reader says for the dot.
    FirmwareUpdateDot(
        QWidget* icon, Published<std::optional<int>>& pendingVersion, bool show, const QString& accessibleLabel);

    // The dot's circle in the icon's coordinates: 11 across, 6 in from the top-trailing corner.
    static QRectF dotRect(QSizeF iconSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    bool show_;
    bool pending_ = false;
    Subscription subscription_;
};

} // namespace voltaro
