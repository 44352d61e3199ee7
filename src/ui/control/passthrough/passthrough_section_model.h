#pragma once

#include "common/passthrough_mode.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QString>
#include <functional>

namespace voltaro {

// The one-row passthrough card: a tap moves the mode along auto → always on → off → auto and
// hands it to the running engine, which stores it and announces it; the card then shows the
// stored mode again.
class PassthroughSectionModel {
public:
    struct Look {
        QString color; // palette name
        QString icon;
        QString subtitle;
        QString badge;
        bool operator==(const Look&) const = default;
    };
    static const QString title;

    static Look look(DataPassthroughMode mode, bool hostConnected);
    static DataPassthroughMode next(DataPassthroughMode mode);

    // Hands a new mode to the engine; false when there is none. Default: the running engine.
    using ModeSink = std::function<bool(DataPassthroughMode mode, const QString& origin)>;
    explicit PassthroughSectionModel(ModeSink sink = {});

    // On screen: the stored mode and the detector's host state; observes the two notifications.
    void appear();
    void disappear();
    void tap();
    Look look() const { return look(mode.get(), hostConnected.get()); }

    Published<DataPassthroughMode> mode {DataPassthroughMode::automatic};
    Published<bool> hostConnected {false};

private:
    void reload();
    ModeSink sink_;
    ObserverToken modeChanged_;
    ObserverToken hostChanged_;
};

} // namespace voltaro
