#pragma once

#include "platform/runtime/published.h"

#include <QWidget>
#include <vector>

class QVBoxLayout;

namespace voltaro {

class AppUpdater;

// The about section's application-update block: automatic installation, the status line, the
// check and release-notes buttons. Shown only where this build can update itself.
class UpdateSettingsBlock : public QWidget {
    Q_OBJECT
public:
    explicit UpdateSettingsBlock(AppUpdater& updater, QWidget* parent = nullptr);
    ~UpdateSettingsBlock() override;

private:
    void rebuild();

    AppUpdater& updater_;
    QVBoxLayout* column_;
    std::vector<Subscription> subscriptions_;
};

} // namespace voltaro
