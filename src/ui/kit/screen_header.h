#pragma once

#include "ui/kit/size_classes.h"

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace voltaro {

class IconButton;

// The title band at the top of the main screens: a gradient icon and a bold title on one row, a
// subtitle under them, optionally a back button at the leading end and a material band behind.
// When the window is short it takes a tighter layout.
class ScreenHeader : public QWidget {
    Q_OBJECT
public:
    struct Config {
        QString icon;
        QString title;
        QString subtitle;
        std::vector<QColor> gradientColors;
        bool useSystemImage = true;
        std::optional<QFont> customFont;
        std::optional<QFont> customSubtitleFont;
        bool showBackground = true;
        int horizontalPadding = 20;
        int verticalPadding = 16;
        bool showBackButton = false;
        std::function<void()> onBackPressed;
    };

    // The measures of one layout.
    struct Metrics {
        int columnSpacing;
        int rowSpacing;
        int iconSize;
        int titleSize;
        int subtitleSize;
        int verticalInset; // -1: the configured vertical padding
    };
    static Metrics metrics(bool compact);

    // The presets of the main screens; each takes only the subtitle.
    static Config discover(const QString& subtitle);
    static Config smartScheduler(const QString& subtitle);
    static Config helpAndSupport(const QString& subtitle);
    static Config control(const QString& subtitle);
    static Config hardwareMode(const QString& subtitle);
    static Config letsChat(const QString& subtitle);
    static Config settings(const QString& subtitle);

    explicit ScreenHeader(Config config, QWidget* parent = nullptr);

    const Config& config() const { return config_; }
    bool isCompact() const { return compact_; }
    // Normally follows the window; settable for a fixed rendering.
    void setSizeClasses(SizeClasses classes);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLayout();

    Config config_;
    bool compact_ = false;
    bool followWindow_ = true;
    QObject* watchedWindow_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    IconButton* back_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
};

} // namespace voltaro
