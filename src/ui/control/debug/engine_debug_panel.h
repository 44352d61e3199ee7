#pragma once

#include "platform/runtime/published.h"
#include "platform/runtime/timer.h"
#include "ui/control/debug/engine_debug_rows.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;

namespace voltaro {

// The hidden, read-only engine debug panel: the running engine's and the shared device state's
// values, read again every second (and at once when the shared state changes). Values can be
// selected and copied. "Done" runs `done`.
class EngineDebugPanel : public QWidget {
    Q_OBJECT
public:
    using SourceReader = std::function<EngineDebugRows::Sources()>;

    explicit EngineDebugPanel(std::function<void()> done, QWidget* parent = nullptr);
    ~EngineDebugPanel() override;

    // Where the values come from (the application's shared instances unless replaced).
    void setSourceReader(SourceReader reader);
    void refresh();
    // The value shown for `label` in section `section`, empty when there is none.
    QString value(const QString& section, const QString& label) const;

private:
    SourceReader reader_;
    std::vector<std::vector<QLabel*>> values_;
    std::vector<EngineDebugRows::Section> shown_;
    std::shared_ptr<Timer> timer_;
    Subscription sharedState_;
};

} // namespace voltaro
