/*
 * Asks for the content's own size plus the width of the vertical bar, so that a bar that appears
 * does not squeeze the content.
 */
#include "ui/kit/sheet_scroll_area.h"

#include <QScrollBar>

namespace voltaro {

SheetScrollArea::SheetScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QSize SheetScrollArea::sizeHint() const
{
    if (!widget())
        return QScrollArea::sizeHint();
    const QSize content = widget()->sizeHint();
    return {content.width() + verticalScrollBar()->sizeHint().width(), content.height()};
}

} // namespace voltaro
