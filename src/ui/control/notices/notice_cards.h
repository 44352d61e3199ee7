#pragma once

#include "platform/runtime/published.h"
#include "ui/control/control_parts.h"

#include <QColor>

class QLabel;
class QVBoxLayout;

namespace voltaro {

struct ControlScreenState;

// The scheduler's countdown notice (inputs "seconds", "inProgress"). A click, Enter or Space asks
// the screen for "onTap".
class SchedulerNotificationCard : public ControlCard {
    Q_OBJECT
public:
    explicit SchedulerNotificationCard(QWidget* parent = nullptr);
    void setInputs(const QVariantMap& inputs) override;

    QString titleText() const;
    QColor accent() const { return accent_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();

    Subscription theme_;
    qint64 seconds_ = 0;
    bool inProgress_ = false;
    QColor accent_;
    QLabel* icon_;
    QLabel* heading_;
    QLabel* title_;
    QLabel* hint_;
};

// Who is in charge of charging: the dongle's hardware limiter or this application (input "text":
// an extra line).
class HardwareLimiterStatusCard : public ControlCard {
    Q_OBJECT
public:
    explicit HardwareLimiterStatusCard(QWidget* parent = nullptr);
    void setInputs(const QVariantMap& inputs) override;
    // Reads the limiter flag again and redraws.
    void refresh();

    QString title() const;
    bool showsExtraLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Subscription theme_;
    QString text_;
    bool hardware_ = false;
    QVBoxLayout* column_;
};

} // namespace voltaro
