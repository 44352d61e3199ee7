/*
 * Builds a card with one segment button per passthrough mode and a text about the chosen one. A
 * click goes to choose, which writes the binding unless the card is disabled; refresh then reads
 * the binding back and updates segments, description and colours from it. The binding is thus the
 * one source of the shown mode, and code that changes it elsewhere has to call refresh.
 */
#include "ui/control/passthrough/data_passthrough_mode_card.h"

#include "ui/kit/choice_group.h"
#include "ui/kit/palette.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

QString DataPassthroughModeCard::segmentTitle(DataPassthroughMode mode)
{
    switch (mode) {
    case DataPassthroughMode::automatic:
        return QStringLiteral("Auto");
    case DataPassthroughMode::alwaysOn:
        return QStringLiteral("Always on");
    case DataPassthroughMode::off:
        // Breaking out to the final return lets a value outside the enumerators read as "Off" too.
        break;
    }
    return QStringLiteral("Off");
}

QString DataPassthroughModeCard::description(DataPassthroughMode mode)
{
    switch (mode) {
    case DataPassthroughMode::automatic:
        return QStringLiteral("Routes USB power through the 5\u03A9 resistor so data passes through while the phone "
                              "discharges, but only when a car is detected. Plain wall chargers fall back to a normal "
                              "pause (0W). Recommended.");
    case DataPassthroughMode::alwaysOn:
        return QStringLiteral("Always engages the 5\u03A9 passthrough on pause \u2014 choose this if you connect to a "
                              "laptop or any USB host other than a car (those cannot be detected automatically).");
    case DataPassthroughMode::off:
        // As in segmentTitle, the final return serves off and also a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("Pause is a clean 0W cut every time. Pick this if you don't need data over USB while "
                          "charging is paused.");
}

DataPassthroughModeCard::DataPassthroughModeCard(Binding<DataPassthroughMode> mode, bool isDisabled, QWidget* parent)
    : CardSurface(parent)
    , mode_(std::move(mode))
    , disabled_(isDisabled)
{
    setCornerRadius(16);
    setShadow(0.15, 8, 4);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadowMargin + 20, kShadowMargin / 2 + 16, kShadowMargin + 20, kShadowMargin + 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    symbol_ = new SymbolView(20, 24, this);
    title_ = cardLabel(QStringLiteral("Car mode / data passthrough"), 18, QFont::DemiBold, this);
    header->addWidget(symbol_);
    header->addWidget(title_, 1);
    column->addLayout(header);
    auto* picker = new QWidget(this);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    segments_ = new ChoiceGroup(this);
    for (const DataPassthroughMode m : DataPassthrough::allCases) {
        auto* button = new QPushButton(segmentTitle(m), picker);
        segments_->add(button);
        // m is captured by value, so each button keeps its own mode after the loop has ended.
        connect(button, &QPushButton::clicked, this, [this, m] { choose(m); });
        // segment looks up a mode's index in allCases and uses it here, so each pass must add
        // exactly one button.
        buttons_.push_back(button);
        row->addWidget(button, 1);
    }
    // Disabling the container disables the buttons in it, so they send no clicks.
    picker->setEnabled(!isDisabled);
    auto* pickerOpacity = new QGraphicsOpacityEffect(picker);
    pickerOpacity->setOpacity(isDisabled ? 0.5 : 1.0);
    picker->setGraphicsEffect(pickerOpacity);
    column->addWidget(picker);
    description_ = cardLabel(QString(), 20, QFont::Normal, this);
    description_->setWordWrap(true);
    column->addWidget(description_);
    // This fades the whole card, and the picker's own effect comes on top: 0.5 * 0.6 leaves the
    // picker at about 0.3.
    if (isDisabled) {
        auto* cardOpacity = new QGraphicsOpacityEffect(this);
        cardOpacity->setOpacity(0.6);
        setGraphicsEffect(cardOpacity);
    }
    // Comes last because it uses the segments, the icon and the labels created above.
    refresh();
}

void DataPassthroughModeCard::choose(DataPassthroughMode mode)
{
    // choose is public, so the flag is tested here as well; the disabled picker stops clicks only.
    if (!disabled_)
        mode_.set(mode);
    // Runs even when the write was skipped, so the segments show what the binding holds and not
    // what was asked for.
    refresh();
}

void DataPassthroughModeCard::refresh()
{
    const DataPassthroughMode mode = mode_.get();
    segments_->choose(segment(mode));
    description_->setText(description(mode));
    applyTheme();
}

QAbstractButton* DataPassthroughModeCard::segment(DataPassthroughMode mode) const
{
    for (std::size_t i = 0; i < DataPassthrough::allCases.size(); ++i)
        if (DataPassthrough::allCases[i] == mode)
            return buttons_[i];
    // Reached only for a mode that allCases does not list.
    return nullptr;
}

QString DataPassthroughModeCard::descriptionText() const
{
    return description_->text();
}

void DataPassthroughModeCard::applyTheme()
{
    // Only off is gray. Automatic is blue here whether or not a car is connected, unlike in
    // PassthroughSectionModel::look.
    const QColor color
        = cardColor(mode_.get() == DataPassthroughMode::off ? QStringLiteral("gray") : QStringLiteral("blue"));
    setTint(color);
    symbol_->set(QStringLiteral("car.fill"), color, 0);
    setLabelColor(title_, cardColor(QStringLiteral("primary")));
    setLabelColor(description_, cardColor(QStringLiteral("secondary")));
}

} // namespace voltaro
