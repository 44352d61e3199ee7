#pragma once

#include "ui/control/control_section_order.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QVBoxLayout;

namespace voltaro {

class ControlCard;
class ControlScreen;

// One section of the control screen around its content: Alt+arrow keys and its context menu move
// it by one place, the small handle at its top-right corner drags it (Escape or a lost pointer
// cancels), and it is drawn faded while dragged.
class ControlSectionRow : public QWidget {
    Q_OBJECT
public:
    ControlSectionRow(SectionType type, ControlScreen* screen, QWidget* parent);

    SectionType type() const { return type_; }
    // A card of another folder, wrapped as a dismissible notice when `onDismiss` is given.
    void setCard(const QString& name, ControlCard* card, std::function<void()> onDismiss);
    void clearCard();
    ControlCard* card() const { return card_; }
    const QString& cardName() const { return cardName_; }
    // The screen's own content (the quick row or the slider), kept by the screen.
    void setContent(QWidget* content);
    void takeContent();
    void setLifted(bool lifted);
    // One place earlier (-1) or later (+1), as Alt+arrow, the context menu and a screen reader's
    // actions move it; false when it cannot move that way.
    bool move(int offset);
    QWidget* handle() const { return handle_; }

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeHandle();
    // Alt+arrow on the section or on the control inside it that has the focus.
    bool moveKey(QKeyEvent* event);

    SectionType type_;
    ControlScreen* screen_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
    ControlCard* card_ = nullptr;
    QString cardName_;
    QWidget* handle_ = nullptr;
    std::optional<QPoint> pressAt_;
    bool dragging_ = false;
};

} // namespace voltaro
