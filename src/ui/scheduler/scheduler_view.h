#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/size_classes.h"
#include "ui/scheduler/scheduler_model.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace voltaro {

class ToggleCard;

// The scheduler tab: header, the edit-conflict message, the enable card and the week as a list
// (or, in a short window, a grid of day columns); it presents the entry editor and the two delete
// confirmations through the window's presentation host.
class SchedulerView : public QWidget {
    Q_OBJECT
public:
    explicit SchedulerView(std::shared_ptr<SchedulerModel> model = SchedulerModel::create(), QWidget* parent = nullptr);
    ~SchedulerView() override;

    SchedulerModel& model() { return *model_; }
    ToggleCard* enableCard() const { return enable_; }
    QLabel* messageLabel() const { return message_; }
    bool usesGridLayout() const;
    // Fixed size classes (screenshots); normally they follow the window.
    void setSizeClasses(SizeClasses classes);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildDays();
    void restoreFocus(const QString& name);
    void present();
    QWidget* dayCard(int day, bool grid, QWidget* parent);
    QWidget* entryRow(int day, int index, bool grid, QWidget* parent);
    QWidget* deleteAllCard(bool grid, QWidget* parent);
    bool compact() const;
    SizeClasses classes() const;

    std::shared_ptr<SchedulerModel> model_;
    std::vector<Subscription> subscriptions_;
    QLabel* message_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* loading_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* days_ = nullptr;
    ToggleCard* enable_ = nullptr;
    std::optional<SizeClasses> fixedClasses_;
    std::optional<bool> builtForGrid_;
    std::uint64_t builtRevision_ = ~0ull;
    QPointer<QWidget> editor_;
    bool alertShown_ = false;
};

} // namespace voltaro
