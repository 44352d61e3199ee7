#pragma once

#include <QLabel>
#include <QString>

class QBoxLayout;

namespace voltaro {

// Small building blocks the fleet and settings screens share.
namespace FleetWidgets {

// A plain-text label of `pointSize` (0: the default), weight and palette colour name.
QLabel* label(const QString& text, QWidget* parent, int pointSize = 0, QFont::Weight weight = QFont::Normal,
    const QString& color = QStringLiteral("label"));
// A symbol of the icon registry at `size` px in the palette colour `color`.
QLabel* symbol(const QString& name, int size, const QString& color, QWidget* parent);
// The palette colour `name`, also "label" and "secondaryLabel".
QColor color(const QString& name);
// Removes and deletes every item of `layout`.
void clear(QBoxLayout* layout);

} // namespace FleetWidgets

} // namespace voltaro
