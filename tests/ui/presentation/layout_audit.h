#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace voltaro::test {

// What a person would see cut or drawn over in what `root` shows. Controls a scroll area holds
// may lie beyond its viewport (they scroll into view); anything else must lie inside its parent.
class LayoutAudit {
public:
    explicit LayoutAudit(QWidget* root)
        : root_(root)
    {
    }

    // Every fault found, one line each; empty when what is shown reads whole.
    QStringList faults() const
    {
        QStringList found;
        QList<QWidget*> controls;
        for (QWidget* w : root_->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root_) || isScrollMachinery(w))
                continue;
            const QWidget* parent = w->parentWidget();
            if (!isViewport(parent) && !parent->rect().contains(w->geometry()))
                found << describe(w) + QStringLiteral(" sticks out of its parent ") + describe(parent);
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty())
                checkLabel(label, found);
            if (isControl(w)) {
                // A button with a text needs room for that text (its style may ask for more, which
                // a flat text button does not need); other controls their smallest size.
                auto* button = qobject_cast<QAbstractButton*>(w);
                const QSize need = button && !button->text().isEmpty()
                    ? QSize(button->fontMetrics().horizontalAdvance(button->text()), button->fontMetrics().height())
                    : w->minimumSizeHint();
                if (w->height() + 1 < need.height() || w->width() + 1 < need.width())
                    found << describe(w) + QStringLiteral(" squeezed below its smallest size (%1x%2 of %3x%4)")
                                               .arg(w->width())
                                               .arg(w->height())
                                               .arg(need.width())
                                               .arg(need.height());
                controls << w;
            }
        }
        for (int i = 0; i < controls.size(); ++i)
            for (int j = i + 1; j < controls.size(); ++j) {
                const QRect a = inRoot(controls[i]);
                const QRect b = inRoot(controls[j]);
                if (a.intersects(b) && !controls[i]->isAncestorOf(controls[j])
                    && !controls[j]->isAncestorOf(controls[i]))
                    found << describe(controls[i]) + QStringLiteral(" overlaps ") + describe(controls[j]);
            }
        return found;
    }

    // Where `w` lies in the root's coordinates.
    QRect inRoot(const QWidget* w) const { return QRect(w->mapTo(root_, QPoint(0, 0)), w->size()); }

    static QString describe(const QWidget* w)
    {
        QString text;
        if (auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        if (text.isEmpty())
            text = w->accessibleName();
        return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
    }

private:
    static bool isViewport(const QWidget* w)
    {
        auto* area = w ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
        return area && area->viewport() == w;
    }
    // The scroll bars and their containers belong to the scroll area, which places them itself.
    static bool isScrollMachinery(const QWidget* w)
    {
        for (const QWidget* p = w; p; p = p->parentWidget())
            if (qobject_cast<const QScrollBar*>(p))
                return true;
        return w->objectName() == QLatin1String("qt_scrollarea_hcontainer")
            || w->objectName() == QLatin1String("qt_scrollarea_vcontainer");
    }
    static bool isControl(const QWidget* w)
    {
        // The editor inside a spin box or a combo box is part of that control.
        if (qobject_cast<const QLineEdit*>(w)
            && (qobject_cast<const QAbstractSpinBox*>(w->parentWidget())
                || qobject_cast<const QComboBox*>(w->parentWidget())))
            return false;
        return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QAbstractSlider*>(w)
            || qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w)
            || qobject_cast<const QComboBox*>(w);
    }
    static void checkLabel(QLabel* label, QStringList& found)
    {
        const bool wraps = label->wordWrap();
        const int needHeight = wraps ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (label->height() + 1 < needHeight)
            found << describe(label)
                    + QStringLiteral(" cut: %1 px high of the %2 its text needs").arg(label->height()).arg(needHeight);
        if (!wraps && label->width() + 1 < label->sizeHint().width())
            found << describe(label)
                    + QStringLiteral(" cut: %1 px wide of the %2 its text needs")
                          .arg(label->width())
                          .arg(label->sizeHint().width());
    }

    QWidget* root_;
};

} // namespace voltaro::test
