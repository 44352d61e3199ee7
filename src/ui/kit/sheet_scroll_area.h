#pragma once

#include <QScrollArea>

namespace voltaro {

// The scrolling part of a sheet: it asks for all of its content's height, so that the sheet opens
// as tall as its content within the screen and only what the screen has no room for scrolls (a
// plain scroll area asks for some twenty lines, and a sheet given a smallest height instead would
// leave a small screen). Its content resizes with it, and it scrolls only up and down.
class SheetScrollArea : public QScrollArea {
public:
    explicit SheetScrollArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
};

} // namespace voltaro
