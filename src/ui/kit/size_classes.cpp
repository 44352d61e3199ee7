/*
 * Sorts a window's size into compact or regular, each axis by itself: 700 by 499 is regular in
 * width and compact in height.
 */
#include "ui/kit/size_classes.h"

#include <QWidget>

namespace voltaro {

SizeClasses SizeClasses::forSize(QSize size)
{
    return {size.width() < 700 ? SizeClass::compact : SizeClass::regular,
        size.height() < 500 ? SizeClass::compact : SizeClass::regular};
}

SizeClasses SizeClasses::of(const QWidget* widget)
{
    if (!widget || !widget->window() || widget->window() == widget)
        return widget ? forSize(widget->size()) : SizeClasses {};
    return forSize(widget->window()->size());
}

} // namespace voltaro
