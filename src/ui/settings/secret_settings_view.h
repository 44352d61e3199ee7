#pragma once

#include "platform/runtime/published.h"
#include "ui/settings/secret_settings_model.h"

#include <QWidget>
#include <map>
#include <memory>

class QLabel;
class QPushButton;

namespace voltaro {

class SettingsSlider;

// The hidden panel: the heartbeat interval with its slider and presets, the reset to the default
// and the lock that hides the panel again. Every change is saved at once.
class SecretSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SecretSettingsView(
        SecretSettingsModel::Hooks hooks = SecretSettingsModel::defaultHooks(), QWidget* parent = nullptr);
    ~SecretSettingsView() override;

    SecretSettingsModel& model() { return *model_; }
    QString valueText() const;
    QPushButton* presetButton(int seconds) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();

    std::unique_ptr<SecretSettingsModel> model_;
    QLabel* value_ = nullptr;
    SettingsSlider* slider_ = nullptr;
    std::map<int, QPushButton*> presets_;
    bool loaded_ = false;
    Subscription subscription_;
};

} // namespace voltaro
