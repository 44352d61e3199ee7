#pragma once

#include <QWidget>
#include <functional>

namespace voltaro {

class UserDefaults;

// The one-time introduction of the fleet service, laid over the whole main window: what it offers
// and two buttons. Each button stores that the introduction was answered, then hands over.
// Escape answers "Maybe Later".
class FleetIntroSplashView : public QWidget {
    Q_OBJECT
public:
    FleetIntroSplashView(
        std::function<void()> onGetStarted, std::function<void()> onDismiss, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void getStarted();
    void maybeLater();

    std::function<void()> onGetStarted_;
    std::function<void()> onDismiss_;
    QWidget* getStartedButton_ = nullptr;
    bool answered_ = false;
};

} // namespace voltaro
