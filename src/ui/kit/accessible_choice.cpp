/*
 * Gives a combo box a spoken name taken from its label, while its current choice is reported as
 * value and description. nameByLabel() marks the box with a property, the factory builds the
 * custom interface just for marked boxes, and index changes are announced as description changes.
 */
#include "ui/kit/accessible_choice.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>

namespace voltaro {

namespace {

const char* const kNamedChoice = "voltaroNamedChoice";

class NamedChoiceAccessible : public QAccessibleWidget {
public:
    explicit NamedChoiceAccessible(QComboBox* box)
        : QAccessibleWidget(box, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const QString choice = box()->currentText();
        switch (t) {
        case QAccessible::Name: {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? choice : name;
        }
        case QAccessible::Value:
            return choice;
        case QAccessible::Description: {
            // Said with the name: what is chosen, then what the choice does.
            const QString about = QAccessibleWidget::text(t);
            // A choice of "1%" with the description "Stops early" is read as "1%. Stops early".
            return about.isEmpty() ? choice : choice + QStringLiteral(". ") + about;
        }
        default:
            return QAccessibleWidget::text(t);
        }
    }

    // The list that opens, as Qt's own combo box offers it.
    int childCount() const override { return box()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && box()->view() ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && box()->view() && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList {showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction() || name == pressAction()) {
            box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

// Returning null for an unmarked object leaves it to Qt's other factories. The type test here is
// also what lets box() cast without checking.
QAccessibleInterface* namedChoiceFactory(const QString&, QObject* object)
{
    auto* box = qobject_cast<QComboBox*>(object);
    return box && box->property(kNamedChoice).toBool() ? new NamedChoiceAccessible(box) : nullptr;
}

} // namespace

void AccessibleChoice::nameByLabel(QComboBox* box, QLabel* label)
{
    static const bool installed = [] {
        QAccessible::installFactory(namedChoiceFactory);
        return true;
    }();
    (void)installed;
    // Set before the name: naming a widget can make Qt build its interface at once, and the
    // factory decides by this mark.
    box->setProperty(kNamedChoice, true);
    box->setAccessibleName(label->text());
    label->setBuddy(box);
    // Readers that are listening hear the description change with the choice.
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] {
        if (!QAccessible::isActive())
            return;
        QAccessibleEvent event(box, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
    });
    // Qt caches one interface per object. If the box was queried before it was marked, the cached
    // one is of another class and is removed so that the next query reaches the factory; one of
    // the right class is kept.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(box);
    if (known && !dynamic_cast<NamedChoiceAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace voltaro
