#pragma once

#include "ui/shell/feature_cards.h"

#include <QWidget>
#include <functional>

class QLabel;

namespace voltaro {

class UnifiedButton;

// One page of the first-launch screen's pager.
class FeatureCardView : public QWidget {
    Q_OBJECT
public:
    using UrlOpener = std::function<bool(const QString& url)>;

    FeatureCardView(FeatureCard feature, QWidget* parent = nullptr);

    void setResponsiveSize(const ResponsiveSize& size);
    const FeatureCard& feature() const { return feature_; }
    // "View Product", when the card has one.
    QWidget* productButton() const;
    // Opens the product page; nothing (and no message) when the address is not one.
    void openProductURL();
    static void setUrlOpenerForTesting(UrlOpener opener);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLayout();

    FeatureCard feature_;
    ResponsiveSize size_;
    QWidget* iconArea_;
    QLabel* title_;
    QLabel* description_;
    QWidget* button_ = nullptr;
};

} // namespace voltaro
