#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/size_classes.h"
#include "ui/scheduler/scheduler_model.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <vector>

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
    // The widgets of one day: kept across model changes, their rows updated in place.
    struct DayParts {
        QWidget* card = nullptr;
        QWidget* trash = nullptr;
        QWidget* rowsBox = nullptr;
        QVBoxLayout* rowsLayout = nullptr;
        QWidget* add = nullptr;
        std::vector<QWidget*> rows;
    };

    void refresh();
    void rebuildDays();
    void updateContent();
    void updateDay(int day, QWidget* focus);
    void orderTabs();
    void restoreFocus(const QString& name);
    void present();
    QWidget* dayCard(int day, bool grid, QWidget* parent);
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
    std::array<DayParts, 7> dayParts_;
    QWidget* deleteAll_ = nullptr;
    QLabel* warning_ = nullptr;
    // What the enable card's action checks its change against: the week as last shown.
    std::optional<SchedulerEditSnapshot> shownSnapshot_;
    std::optional<SizeClasses> fixedClasses_;
    std::optional<bool> builtForGrid_;
    std::uint64_t builtRevision_ = ~0ull;
    QPointer<QWidget> editor_;
    bool alertShown_ = false;
};

} // namespace voltaro
