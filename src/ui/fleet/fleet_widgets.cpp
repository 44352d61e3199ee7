/*
 * Small helpers the fleet screens share for coloured labels, symbols and emptying a layout before
 * it is filled again.
 */
#include "ui/fleet/fleet_widgets.h"

#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/scheme_colors.h"

#include <QBoxLayout>
#include <QLayoutItem>

namespace voltaro::FleetWidgets {

QColor color(const QString& name)
{
    const auto& p = Palette::current();
    if (name == QLatin1String("label"))
        return p.label;
    if (name == QLatin1String("secondaryLabel"))
        return p.secondaryLabel;
    return p.named(name);
}

QLabel* label(const QString& text, QWidget* parent, int pointSize, QFont::Weight weight, const QString& colorName)
{
    auto* l = new QLabel(text, parent);
    // Text such as a device name is shown literally, even if it contains markup.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont f = l->font();
    // The size is applied in pixels, whatever the parameter's name; zero or less keeps the default
    // size.
    if (pointSize > 0)
        f.setPixelSize(pointSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color(colorName));
    l->setPalette(pal);
    return l;
}

QLabel* symbol(const QString& name, int size, const QString& colorName, QWidget* parent)
{
    auto* l = new QLabel(parent);
    SchemeColors::setLabelIcon(l, name, QSize(size, size), color(colorName));
    l->setFixedSize(size, size);
    l->setAccessibleName(QString());
    return l;
}

// Takes the items out one by one and descends into nested layouts, which must be box layouts
// because of the cast. Widgets are deleted later because a click handler of one of them may be
// what called this. The item itself is deleted last, after its widget or child layout has been
// dealt with.
void clear(QBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide(); // out of the layout, it must not show where it was until it goes
            w->deleteLater();
        }
        if (QLayout* child = item->layout())
            clear(static_cast<QBoxLayout*>(child));
        delete item;
    }
}

} // namespace voltaro::FleetWidgets
