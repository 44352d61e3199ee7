#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// What the car-host passthrough code needs of the battery side: the user's passthrough setting and
// the car-host detector. Registered in the AppContext; without one, the defaults below apply: the
// setting lives in the user-defaults store under "dataPassthroughMode" and no car host is ever
// connected (a desktop has none).
class PassthroughSource {
public:
    // The setting; its text values are "auto", "alwaysOn" and "off".
    enum class Mode { automatic, alwaysOn, off };

    virtual ~PassthroughSource() = default;

    // A missing or unknown stored value reads as off.
    virtual Mode mode();
    virtual void setMode(Mode mode);
    virtual bool isCarPlayHostConnected();

    static QString modeName(Mode mode);
    static std::optional<Mode> modeFromName(const QString& name);

    // The installed source, or the defaults.
    static PassthroughSource& current();
};

} // namespace voltaro
