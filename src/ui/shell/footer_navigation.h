#pragma once

#include "platform/runtime/published.h"
#include "ui/shell/nav_items.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <vector>

namespace voltaro {

// One button of the tab bar: icon over title, highlighted when selected.
class FooterNavButton : public QAbstractButton {
    Q_OBJECT
public:
    FooterNavButton(NavItem item, QWidget* parent = nullptr);
    const NavItem& item() const { return item_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setShowsDot(bool dot);
    bool showsDot() const { return dot_; }
    // The dot itself, named for a screen reader.
    QWidget* dot() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    NavItem item_;
    bool selected_ = false;
    bool dot_ = false;
    QWidget* dotWidget_;
};

// The application's tab bar: six buttons sharing the width equally. A click selects the tab
// (`onSelect` with its tag); the same tab again does nothing.
class FooterNavigation : public QWidget {
    Q_OBJECT
public:
    explicit FooterNavigation(std::function<void(int tag)> onSelect, QWidget* parent = nullptr);

    void setSelectedTab(int tag);
    // The firmware update dot on the Settings button.
    void setFirmwareDot(bool show);
    FooterNavButton* button(int tag) const;
    // The button an arrow key (or Home/End) on `from` moves the focus to: Left and Right go round
    // the bar, Home and End go to its ends, Up and Down stay; the focus never leaves the bar.
    FooterNavButton* buttonFor(const FooterNavButton* from, int key) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void(int)> onSelect_;
    std::vector<FooterNavButton*> buttons_;
    int selected_ = -1;
    Subscription badge_;
};

} // namespace voltaro
