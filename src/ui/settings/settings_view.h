#pragma once

#include "platform/runtime/published.h"
#include "ui/settings/settings_model.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QVBoxLayout;
class QLabel;
class QTimer;

namespace voltaro {

class SettingsHoldHeader;

// The settings tab: the header and one scrolling list of sections (fleet, device connection, power
// management, scheduler, appearance, offline protection, the hidden debug section, support, shop,
// privacy, firmware update, about). The list is rebuilt when its shape changes and otherwise
// refreshed in place, so a held header keeps its press.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(SettingsModel::Hooks hooks = SettingsModel::defaultHooks(), QWidget* parent = nullptr);
    ~SettingsView() override;

    SettingsModel& model() { return *model_; }
    // The section headers in order, as shown.
    QStringList sectionTitles() const;
    SettingsHoldHeader* supportHeader() const { return supportHeader_; }
    SettingsHoldHeader* logsHeader() const { return logsHeader_; }

    // Covers other folders build (the log browser, the support form), by name: "logs", "support".
    using CoverFactory = std::function<QWidget*(QWidget* parent)>;
    static void registerCover(const QString& name, CoverFactory factory);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Shape {
        bool loaded = false;
        bool linked = false;
        bool debug = false;
        bool secret = false;
        bool soundAlarmMode = false;
        bool passthrough = false;
        bool halfPower = false;
        double dropBound = 0; // the drop slider's range follows the active limit
        bool operator==(const Shape&) const = default;
    };
    Shape currentShape() const;
    void refresh();
    void rebuild();
    void addSection(const QString& title, QWidget* header, QWidget* content, const QString& footer = {});
    QWidget* fleetSection();
    QWidget* deviceSection();
    QWidget* powerSection();
    QWidget* schedulerSection();
    QWidget* appearanceSection();
    QWidget* protectionSection();
    QWidget* logsSection();
    QWidget* supportSection();
    QWidget* shopSection();
    QWidget* privacySection();
    QWidget* firmwareSection();
    QWidget* aboutSection();
    void openCover(const QString& name, const QString& title);
    void presentSecretSettings();
    void presentPendingAlert();

    std::unique_ptr<SettingsModel> model_;
    QVBoxLayout* list_ = nullptr;
    SettingsHoldHeader* supportHeader_ = nullptr;
    SettingsHoldHeader* logsHeader_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
    QStringList titles_;
    std::optional<Shape> shape_;
    bool alertShown_ = false;
    QTimer* powerLineTimer_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

// A section header that counts down while it is held (mouse button or Space) and unlocks after ten
// seconds. Moving the pointer more than 10 px away from the press ends the hold.
class SettingsHoldHeader : public QWidget {
    Q_OBJECT
public:
    SettingsHoldHeader(SettingsModel& model, SettingsModel::HeldHeader which, QWidget* parent = nullptr);
    void refresh();
    QString text() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void press(bool pressing);

    SettingsModel& model_;
    SettingsModel::HeldHeader which_;
    QLabel* label_;
    QPoint origin_;
    bool pressing_ = false;
};

} // namespace voltaro
