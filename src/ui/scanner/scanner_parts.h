#pragma once

#include "ble/scanner_session.h"
#include "ui/scanner/scanner_state.h"

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

namespace voltaro {

class ShownAnimation;
class Timer;

// The scanner's colour of a palette name, including the two the palette lacks (teal, mint);
// "accent" is the accent colour and "secondary" the secondary text colour.
QColor scannerColor(const QString& name);

// A label for text that may come from outside: always plain text.
QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent,
    Qt::Alignment alignment = Qt::AlignCenter);
// A symbol or artwork of the icon registry, `size` pixels square.
QLabel* iconLabel(const QString& name, int size, const QColor& tint, QWidget* parent);

// The busy face's ring of twelve capsules in a gradient between two colours; it turns once a
// second while on screen.
class SpinnerRing : public QWidget {
    Q_OBJECT
public:
    SpinnerRing(int size, QColor primary, QColor secondary, QWidget* parent = nullptr);
    bool isTurning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor primary_;
    QColor secondary_;
    qreal angle_ = 0;
    QVariantAnimation* turn_ = nullptr;
    ShownAnimation* running_ = nullptr;
};

// "Scanning the <word>...", the word changing every two seconds while on screen.
class ScanningWordsLabel : public QLabel {
    Q_OBJECT
public:
    explicit ScanningWordsLabel(QWidget* parent = nullptr);
    ~ScanningWordsLabel() override;
    int wordIndex() const { return index_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showWord();
    int index_ = 0;
    std::shared_ptr<Timer> timer_;
};

// The status section: a face for the state (connected, busy, idle), the subtitle and the step row.
class StatusSection : public QWidget {
    Q_OBJECT
public:
    StatusSection(ScannerState state, const QString& statusText, const QString& subtitle,
        const std::optional<QString>& connectedDeviceIcon, bool shortScreen, QWidget* parent = nullptr);
};

// The four steps from scanning to connected, the current one highlighted; empty while idle.
class StepRow : public QWidget {
    Q_OBJECT
public:
    explicit StepRow(ScannerState state, QWidget* parent = nullptr);
};

// One discovered dongle: its icon with the identity dot, its name, and a border, shadow and halo
// for testing, confirmed or picked. Enter or Space (or a click) taps it.
class DeviceCard : public QAbstractButton {
    Q_OBJECT
public:
    struct Flags {
        bool isTesting = false;
        bool isFailed = false;
        bool isConfirmed = false;
        bool isManuallyConnecting = false;
        bool collapsed = false; // failed since the card came on screen
    };
    DeviceCard(DiscoveredDevice device, QString displayName, QString iconName, Flags flags, QWidget* parent = nullptr);

    const DiscoveredDevice& device() const { return device_; }
    QString displayName() const { return displayName_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    DiscoveredDevice device_;
    QString displayName_;
    QString iconName_;
    Flags flags_;
    bool hovered_ = false;
};

// The promotional section for a user without a dongle: pitch, products, benefits, links, the
// offline mode entry, trust badges and the "don't show" box.
class PromoSection : public QWidget {
    Q_OBJECT
public:
    PromoSection(std::function<void()> tryOfflineMode, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The shop and home links of the promotional section.
QString promoLink(const QString& path);

} // namespace voltaro
