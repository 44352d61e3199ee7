/*
 * Puts a three-level slider for the charging cutoff into a DimmedPopup card and ties it to
 * TemperaturePopupModel. The public constructor creates the content widget and delegates, because
 * the base class and build() need the same pointer. build() creates the widgets and connects the
 * slider, then the constructor loads the stored level and shows it. From there on slider signals
 * go to the model's setValue() and commit().
 */
#include "ui/control/popups/temperature_popup.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/accessible_slider.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

namespace voltaro {

TemperaturePopup::TemperaturePopup(std::function<void()> close, QWidget* parent)
    : TemperaturePopup(new QWidget, std::move(close), parent)
{
}

TemperaturePopup::TemperaturePopup(QWidget* content, std::function<void()> close, QWidget* parent)
    : DimmedPopup(content, std::move(close), 0.3, 400, parent)
{
    // Set here because the base constructor copies the name of the content, which is still unnamed
    // at that point.
    setAccessibleName(QStringLiteral("Battery Temperature"));
    // Comes first, since the lines below use description_ and slider_, which are null until
    // build() has run.
    build(content);
    PopupWidgets::followTheme(this);
    model_.onAppear();
    description_->setText(model_.temperatureDescription);
    // Showing the stored level is not a change by the user: it stores nothing.
    const QSignalBlocker quiet(slider_);
    // The handlers are connected by now, so without the blocker a stored level of 2 or 3 would
    // differ from the slider's initial 1 and run through setValue() and commit().
    slider_->setValue(int(model_.tempCutoffValue));
}

void TemperaturePopup::build(QWidget* content)
{
    using namespace PopupWidgets;
    const Palette& p = Palette::current();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addStretch(1);
    header->addWidget(icon(QStringLiteral("thermometer"), 30, p.orange, content));
    auto* title = label(QStringLiteral("Battery Temperature"), 21, QFont::Bold, p.label, content);
    AccessibleControl::makeHeading(title);
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    description_ = label({}, 14, QFont::Normal, p.label, content, true);
    description_->setAlignment(Qt::AlignCenter);
    column->addWidget(description_);

    auto* section = new QVBoxLayout();
    section->setSpacing(8);
    auto* heading = label(QStringLiteral("Charging Cutoff Temperature"), 14, QFont::Black, p.label, content);
    heading->setAlignment(Qt::AlignCenter);
    section->addWidget(heading);
    auto* sliderRow = new QHBoxLayout();
    sliderRow->setContentsMargins(16, 0, 16, 0);
    sliderRow->addWidget(icon(QStringLiteral("thermometer.snowflake"), 18, p.secondaryLabel, content));
    slider_ = new QSlider(Qt::Horizontal, content);
    // Matches the range the model clamps to. It also lifts the slider from its default 0 to 1,
    // before any handler is connected.
    slider_->setRange(1, 3);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setAccessibleName(QStringLiteral("Charging Cutoff Temperature"));
    // Heard by the level's word under its notch ("serious"), not as 1, 2 or 3.
    AccessibleSlider::speakIn(slider_, 1.0, [this] {
        // Value 2 gives index 1, "serious". The clamp keeps the index inside the three entries.
        static const char* const levels[] = {"fair", "serious", "critical"};
        return QString::fromLatin1(levels[std::clamp(slider_->value(), 1, 3) - 1]);
    });
    sliderRow->addWidget(slider_, 1);
    sliderRow->addWidget(icon(QStringLiteral("thermometer"), 18, p.secondaryLabel, content));
    section->addLayout(sliderRow);
    auto* levels = new QHBoxLayout();
    levels->setContentsMargins(16, 0, 16, 0);
    // These words run in the order of the slider values 1 to 3 and have to stay in step with the
    // `levels` array spoken above.
    levels->addWidget(label(QStringLiteral("fair"), 10, QFont::Normal, p.secondaryLabel, content));
    levels->addStretch(1);
    levels->addWidget(label(QStringLiteral("serious"), 10, QFont::Normal, p.secondaryLabel, content));
    levels->addStretch(1);
    levels->addWidget(label(QStringLiteral("critical"), 10, QFont::Normal, p.secondaryLabel, content));
    section->addLayout(levels);
    column->addLayout(section);

    auto* hint = label(model_.dismissPopupHintText, 11, QFont::Normal, p.secondaryLabel, content);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);

    // A drag commits on release; keyboard steps and clicks on the groove have no release and
    // commit as they land.
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        model_.setValue(value);
        // isSliderDown() is true while the handle is held, so a drag from 1 to 3 passes 2 in the
        // model without storing it.
        if (!slider_->isSliderDown())
            model_.commit();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        // Takes the slider's final position once more before storing. If that equals the stored
        // level, commit() does nothing, so a drag back to the start leaves the settings alone.
        model_.setValue(slider_->value());
        model_.commit();
    });
}

} // namespace voltaro
