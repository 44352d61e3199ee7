/*
 * Hangs a small object with the scale and the words under a slider, then has Qt describe that
 * slider through an accessible interface that looks the object up at each question. The object has
 * to exist before the interface is asked for: the factory decides by it and turns down sliders
 * without one.
 */
#include "ui/kit/accessible_slider.h"

#include <QAccessibleWidget>
#include <QSlider>
#include <cmath>

namespace voltaro {

namespace {

class SpokenSlider : public QObject {
public:
    // A zero or negative `per` becomes 1, so the divisions below never divide by zero.
    SpokenSlider(QSlider* slider, double per, std::function<QString()> spoken)
        : QObject(slider)
        , per(per > 0 ? per : 1.0)
        , spoken(std::move(spoken))
    {
        setObjectName(QStringLiteral("voltaroSpokenSlider"));
    }
    double per;
    std::function<QString()> spoken;

    // The class has no Q_OBJECT, so the search by type accepts any QObject child; the object name
    // picks out this one.
    static SpokenSlider* of(const QObject* slider)
    {
        return slider
            ? slider->findChild<SpokenSlider*>(QStringLiteral("voltaroSpokenSlider"), Qt::FindDirectChildrenOnly)
            : nullptr;
    }
};

class SpokenSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SpokenSliderAccessible(QSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (const SpokenSlider* s = SpokenSlider::of(widget());
            s && s->spoken && (t == QAccessible::Value || t == QAccessible::Description))
            return s->spoken();
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return slider()->value() / per(); }
    void setCurrentValue(const QVariant& value) override
    {
        // Rounded, not cut: with `per` 100, 0.29 times 100 comes out as 28.999999999999996, which
        // a plain cast would make step 28 instead of 29. QSlider then holds it within its range.
        slider()->setValue(static_cast<int>(std::lround(value.toDouble() * per())));
    }
    QVariant maximumValue() const override { return slider()->maximum() / per(); }
    QVariant minimumValue() const override { return slider()->minimum() / per(); }
    QVariant minimumStepSize() const override { return slider()->singleStep() / per(); }
    using QAccessibleWidget::text;

private:
    QSlider* slider() const { return static_cast<QSlider*>(widget()); }
    double per() const
    {
        const SpokenSlider* s = SpokenSlider::of(widget());
        return s ? s->per : 1.0;
    }
};

QAccessibleInterface* spokenSliderFactory(const QString&, QObject* object)
{
    auto* slider = qobject_cast<QSlider*>(object);
    return slider && SpokenSlider::of(slider) ? new SpokenSliderAccessible(slider) : nullptr;
}

} // namespace

void AccessibleSlider::speakIn(QSlider* slider, double per, std::function<QString()> spoken)
{
    static const bool installed = [] {
        QAccessible::installFactory(spokenSliderFactory);
        return true;
    }();
    (void)installed;
    // A second call replaces the first: with two objects of the same name the lookup would stay on
    // the older one. An interface of this class already in use can stay, as it keeps neither the
    // scale nor the words.
    delete SpokenSlider::of(slider);
    new SpokenSlider(slider, per, std::move(spoken));
    // A reader may hold Qt's own slider description already: that one goes, and this one answers.
    QAccessibleInterface* known = QAccessible::queryAccessibleInterface(slider);
    if (known && !dynamic_cast<SpokenSliderAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

} // namespace voltaro
