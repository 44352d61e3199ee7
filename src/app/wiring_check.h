#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace voltaro {

class AppContext;

// One interface that the engine or a subsystem looks up in the AppContext, and must find.
struct WiredInterface {
    QString name; // what it is, then the type: "power delivery and voltage supervision (PowerDeliveryServices)"
    std::function<bool(AppContext&)> isImplemented;
};

// Every interface that the engine and the subsystems reach through the AppContext. A subsystem
// that adds a lookup adds its interface here.
const std::vector<WiredInterface>& wiredInterfaces();

// The names of the interfaces with nothing registered in `context`, in the order of the list.
QStringList missingImplementations(AppContext& context);

// One error that names every missing implementation; empty when everything is wired.
QString wiringError(AppContext& context);

} // namespace voltaro
