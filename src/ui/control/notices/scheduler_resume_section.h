#pragma once

#include "platform/runtime/published.h"
#include "ui/control/cards/card_surface.h"

class QPushButton;

namespace voltaro {

// Tells that the scheduler was stopped by hand and offers to resume it.
class SchedulerResumeSection : public CardSurface {
    Q_OBJECT
public:
    explicit SchedulerResumeSection(QWidget* parent = nullptr);
    // "schedulerResumeHint" when given, else the control model's hint; empty shows the fixed line.
    void setInputs(const QVariantMap& inputs) override;
    QString hintText() const;
    QPushButton* resumeButton() const { return resume_; }

protected:
    void applyTheme() override;

private:
    SymbolView* icon_;
    QLabel* title_;
    QLabel* hint_;
    QPushButton* resume_;
    QVariantMap inputs_;
    Subscription vm_;
};

} // namespace voltaro
