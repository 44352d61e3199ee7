#pragma once

#include "engine/services/widget_data_publisher.h"

namespace voltaro {

// Interim, until the companion widget surface is built: nothing is published.
class NoWidgetsYet : public WidgetDataPublisher {
public:
    void publishDisconnectedState(bool) override { }
};

} // namespace voltaro
