/*
 * Builds the sheet that edits one limiter value, and the small picker for an exact retry time that
 * it can open. A change from the slider or the number box goes to the model; the model's revision
 * calls refresh(), which writes the model's state back into the widgets, while updating_ keeps
 * those writes from being taken for user input. The model's variant decides the colour, the icon
 * and whether there is a slider or a clickable value card. Committing and closing are left to the
 * owner's callbacks.
 */
#include "ui/limiter/power_setting_sheet.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/accessible_slider.h"
#include "ui/kit/focus_halo.h"
#include "ui/kit/glass_card.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"
#include "ui/limiter/limiter_widgets.h"
#include "ui/shell/presentation_host.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

namespace voltaro {

namespace {

QLabel* iconBadge(const QString& icon, const QColor& color, int symbol, QWidget* parent)
{
    auto* badge = new QLabel(parent);
    badge->setFixedSize(60, 60);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(IconRegistry::pixmap(icon, QSize(symbol, symbol), color, parent->devicePixelRatioF()));
    // HexArgb keeps the alpha in the style sheet's colour; the plain name would drop it and fill
    // the disc solid. A radius of 30 on a square of 60 makes the circle.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 30px;").arg(withOpacity(color, 0.2).name(QColor::HexArgb)));
    return badge;
}

// The sheet's content column scrolls vertically: a dialog gets at most part of the screen's height,
// and the column must keep its full height rather than be squeezed into it. The area asks for the
// content's whole size, so a screen with room shows it all without a scroll bar.
class ScrollingColumn : public QScrollArea {
public:
    explicit ScrollingColumn(QWidget* parent)
        : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        // Lets the body grow with the area, so that the stretch at the end of a column can take up
        // spare height.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus); // Tab goes through the content; the area follows the focus
        auto* body = new QWidget(this);
        body->setAutoFillBackground(false);
        setWidget(body);
        viewport()->setAutoFillBackground(false);
    }

    QSize sizeHint() const override
    {
        // QScrollArea's own hint is capped at a modest size, so the content's is used instead. The
        // bar's width is added because sideways scrolling is off: content cut off by the vertical
        // bar could not be scrolled into view.
        const QSize content = widget()->sizeHint();
        return {content.width() + verticalScrollBar()->sizeHint().width(), content.height()};
    }
};

// The sheet's column inside a scroll area, and below it the row of the sheet's own buttons, which
// stay in sight however little of the column the screen leaves room for.
struct SheetColumns {
    QVBoxLayout* content;
    QVBoxLayout* buttons;
};
SheetColumns scrollingColumn(QWidget* sheet)
{
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* area = new ScrollingColumn(sheet);
    // The stretch of 1 makes the area take up changes in height while the button row keeps its
    // own: on a short screen the area shrinks and scrolls.
    outer->addWidget(area, 1);
    auto* buttons = new QVBoxLayout();
    outer->addLayout(buttons);
    // The content layout is installed on the scrolled body, not on the sheet, so callers add
    // widgets to it without dealing with the area.
    return {new QVBoxLayout(area->widget()), buttons};
}

} // namespace

RetryTimePickerSheet::RetryTimePickerSheet(long long hours, long long minutes,
    std::function<void(long long, long long)> onSet, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
{
    const Palette& pal = Palette::current();
    setMinimumHeight(280);
    const auto [column, buttons] = scrollingColumn(this);
    column->setContentsMargins(20, 24, 20, 12);
    column->setSpacing(24);
    buttons->setContentsMargins(20, 12, 20, 20);
    buttons->setSpacing(24);
    column->addWidget(iconBadge(QStringLiteral("clock.fill"), pal.orange, 36, this), 0, Qt::AlignHCenter);
    auto* title = plainLabel(QStringLiteral("Set Retry Time"), 30, QFont::Bold, this);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* message = plainLabel(
        QStringLiteral("Choose the exact time delay between power re-assessments"), 16, QFont::Normal, this, true);
    message->setAlignment(Qt::AlignCenter);
    setTextColor(message, pal.secondaryLabel);
    column->addWidget(message);

    auto* card = new GlassCard(16, pal.orange, this);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 20, 20, 20);
    // Left empty until refresh(), which can read the time only once both boxes exist.
    time_ = plainLabel({}, 44, QFont::Bold, card);
    time_->setAlignment(Qt::AlignCenter);
    setTextColor(time_, pal.orange);
    auto* caption = plainLabel(QStringLiteral("SELECTED TIME"), 14, QFont::Normal, card);
    caption->setAlignment(Qt::AlignCenter);
    setTextColor(caption, pal.secondaryLabel);
    cardColumn->addWidget(time_);
    cardColumn->addWidget(caption);
    column->addWidget(card);

    auto* wheels = new QHBoxLayout();
    wheels->setContentsMargins(40, 0, 40, 0);
    auto makeBox = [this, wheels](const QString& label, int maximum, long long value) {
        auto* box = new QVBoxLayout();
        auto* caption = plainLabel(label, 16, QFont::DemiBold, this);
        caption->setAlignment(Qt::AlignCenter);
        auto* spin = new QSpinBox(this);
        // Range before value: a new spin box stops at 99, so 500 hours set first would be cut to
        // 99.
        spin->setRange(0, maximum);
        // Clamped while still a long long, as a narrowing cast could turn a huge number into a
        // different one within range. Excess is not carried over: 75 minutes becomes 59, with the
        // hours left as they are.
        spin->setValue(static_cast<int>(std::clamp<long long>(value, 0, maximum)));
        spin->setAccessibleName(label);
        spin->setMinimumWidth(120);
        spin->setAlignment(Qt::AlignCenter);
        QFont f = spin->font();
        f.setPixelSize(20);
        spin->setFont(f);
        box->addWidget(caption);
        box->addWidget(spin);
        wheels->addLayout(box);
        return spin;
    };
    hours_ = makeBox(QStringLiteral("Hours"), 1000, hours);
    minutes_ = makeBox(QStringLiteral("Minutes"), 59, minutes);
    column->addLayout(wheels);
    column->addStretch(1);

    auto* set = new UnifiedButton(QStringLiteral("Set Time"), QStringLiteral("checkmark.circle.fill"), pal.orange,
        UnifiedButton::Style::primary, UnifiedButton::Size::large, this);
    auto* cancel = new UnifiedButton(QStringLiteral("Cancel"), QStringLiteral("xmark.circle.fill"), pal.secondaryLabel,
        UnifiedButton::Style::ghost, UnifiedButton::Size::medium, this);
    buttons->addWidget(set);
    buttons->addWidget(cancel);
    // The boxes are read at the click, not when connected. Closing after a choice is up to onSet:
    // the picker itself calls dismiss only for Cancel.
    connect(set, &QAbstractButton::clicked, this, [this, onSet] { onSet(hours_->value(), minutes_->value()); });
    connect(cancel, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });
    connect(hours_, &QSpinBox::valueChanged, this, [this] { refresh(); });
    connect(minutes_, &QSpinBox::valueChanged, this, [this] { refresh(); });
    // The values were set before the signals were connected, so the first text needs this call.
    refresh();
}

QString RetryTimePickerSheet::timeText() const
{
    return QString::number(hours_->value()) + u'h' + QString::number(minutes_->value()) + u'm';
}

void RetryTimePickerSheet::refresh()
{
    time_->setText(timeText());
}

PowerSettingSheet::PowerSettingSheet(Texts texts, PowerSettingSheetModel::Config config, std::function<void()> onCommit,
    std::function<void()> onSecondaryAction, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , model_(PowerSettingSheetModel::create(std::move(config)))
{
    const Palette& pal = Palette::current();
    const auto variant = model_->variant();
    iconColor_ = variant == PowerSettingSheetModel::Variant::threshold ? pal.blue
        : variant == PowerSettingSheetModel::Variant::energy           ? pal.green
        : variant == PowerSettingSheetModel::Variant::time             ? pal.orange
                                                                       : pal.purple;
    const QString icon = variant == PowerSettingSheetModel::Variant::threshold ? QStringLiteral("slider.horizontal.3")
        : variant == PowerSettingSheetModel::Variant::energy                   ? QStringLiteral("battery.100.bolt")
        : variant == PowerSettingSheetModel::Variant::time                     ? QStringLiteral("clock.fill")
                                                                               : QStringLiteral("brain.head.profile");
    // The height can be this small because the column scrolls and the buttons stay outside it.
    setMinimumSize(420, 280);
    const auto [column, buttons] = scrollingColumn(this);
    column->setContentsMargins(0, 24, 0, 12);
    column->setSpacing(20);
    column->addWidget(iconBadge(icon, iconColor_, 28, this), 0, Qt::AlignHCenter);
    auto* title = plainLabel(texts.title, 30, QFont::Bold, this);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* message = plainLabel(texts.message, 15, QFont::Normal, this, true);
    message->setAlignment(Qt::AlignCenter);
    message->setContentsMargins(20, 0, 20, 0);
    setTextColor(message, pal.secondaryLabel);
    column->addWidget(message);

    // The value card.
    auto* card = new GlassCard(18, iconColor_, this);
    valueCard_ = card;
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(20, 20, 20, 20);
    cardColumn->setSpacing(10);
    value_ = plainLabel({}, 34, QFont::Bold, card);
    value_->setAlignment(Qt::AlignCenter);
    setTextColor(value_, iconColor_);
    cardColumn->addWidget(value_);
    auto* current = plainLabel(QStringLiteral("CURRENT SETTING"), 14, QFont::Normal, card);
    current->setAlignment(Qt::AlignCenter);
    setTextColor(current, pal.secondaryLabel);
    cardColumn->addWidget(current);
    if (variant == PowerSettingSheetModel::Variant::time) {
        auto* tap = plainLabel(QStringLiteral("CLICK TO SET EXACT TIME"), 13, QFont::Normal, card);
        tap->setAlignment(Qt::AlignCenter);
        setTextColor(tap, pal.orange);
        cardColumn->addWidget(tap);
        card->setCursor(Qt::PointingHandCursor);
        card->setFocusPolicy(Qt::StrongFocus);
        card->setAccessibleName(QStringLiteral("Set exact time"));
        // Heard as the button it acts as, not as a filler around the value.
        AccessibleControl::make(card, AccessibleControl::Kind::button, [this] { openTimePicker(); });
        // Sends the card's events through eventFilter() below, which turns clicks and keys into
        // opening the picker. The other variants do not install it, so their card stays a mere
        // display.
        card->installEventFilter(this);
    }
    extended_ = plainLabel(QStringLiteral("EXTENDED RANGE ACTIVE"), 13, QFont::Normal, card);
    extended_->setAlignment(Qt::AlignCenter);
    setTextColor(extended_, pal.orange);
    cardColumn->addWidget(extended_);
    auto* cardRow = new QHBoxLayout();
    cardRow->setContentsMargins(20, 0, 20, 0);
    cardRow->addWidget(card);
    column->addLayout(cardRow);

    // The five widgets kept from this block (hold label, slider, number box and the two bounds)
    // are made together or not at all; refresh() relies on that and tests the slider alone.
    if (variant != PowerSettingSheetModel::Variant::time) {
        auto* section = new QVBoxLayout();
        section->setSpacing(12);
        section->setContentsMargins(40, 0, 40, 0);
        hold_ = plainLabel({}, 12, QFont::Bold, this);
        hold_->setAlignment(Qt::AlignCenter);
        setTextColor(hold_, pal.orange);
        section->addWidget(hold_);
        auto* sliderRow = new QHBoxLayout();
        slider_ = new QSlider(Qt::Horizontal, this);
        slider_->setAccessibleName(texts.title);
        // The slider steps in the sheet's raw units (hundredths of a watt): readers get watts.
        AccessibleSlider::speakIn(slider_, model_->typedScale(), [this] { return model_->spokenValueText(); });
        slider_->setMinimumWidth(280);
        typed_ = new QDoubleSpinBox(this);
        typed_->setAccessibleName(texts.title + QStringLiteral(" value"));
        // Set before refresh() gives the range and the value, because the box rounds both to its
        // decimals.
        typed_->setDecimals(model_->typedDecimals());
        if (const QString unit = model_->unit(); !unit.isEmpty())
            typed_->setSuffix(QLatin1Char(' ') + unit);
        typed_->setMinimumWidth(90);
        sliderRow->addWidget(slider_, 1);
        sliderRow->addWidget(typed_);
        section->addLayout(sliderRow);
        auto* range = new QHBoxLayout();
        // Makes one end of the range line and hands back its number label, which refresh() fills:
        // the text cannot be fixed here, as the upper bound moves when the range is extended.
        auto bound = [this, &pal](const QString& caption, Qt::Alignment align) {
            auto* box = new QVBoxLayout();
            auto* head = plainLabel(caption, 13, QFont::Normal, this);
            setTextColor(head, pal.secondaryLabel);
            head->setAlignment(align);
            auto* number = plainLabel({}, 17, QFont::Medium, this);
            number->setAlignment(align);
            box->addWidget(head);
            box->addWidget(number);
            return std::pair {box, number};
        };
        auto [minBox, minText] = bound(QStringLiteral("MIN"), Qt::AlignLeft);
        auto [maxBox, maxText] = bound(QStringLiteral("MAX"), Qt::AlignRight);
        minText_ = minText;
        maxText_ = maxText;
        range->addLayout(minBox);
        range->addStretch(1);
        range->addLayout(maxBox);
        section->addLayout(range);
        if (const auto hint = model_->hint()) {
            auto* hintLabel = plainLabel(*hint, 13, QFont::Normal, this, true);
            hintLabel->setAlignment(Qt::AlignCenter);
            setTextColor(hintLabel, pal.secondaryLabel);
            section->addWidget(hintLabel);
        }
        column->addLayout(section);
        // Its focus shows as the ring the sheet's other controls get, not only the style's thin
        // highlight on the groove.
        FocusHalo::attach(slider_, 8, [] { return Palette::current().background; });
        // Signals raised by refresh() are ignored. Otherwise a model value of 1200.4, shown as
        // 1200 by the whole-number slider, would be written back without its fraction, in the
        // middle of the refresh that is showing it.
        connect(slider_, &QSlider::valueChanged, this, [this](int v) {
            if (!updating_)
                model_->setValue(static_cast<float>(v));
        });
        // Typed numbers are in the shown unit: 12.34 at a scale of 100 becomes the raw 1234.
        // Rounding removes the trace that binary fractions can leave in the product.
        connect(typed_, &QDoubleSpinBox::valueChanged, this, [this](double v) {
            if (!updating_)
                model_->setValue(static_cast<float>(std::round(v * model_->typedScale())));
        });
    }
    column->addStretch(1);

    buttons->setContentsMargins(20, 12, 20, 24);
    buttons->setSpacing(14);
    commit_ = new UnifiedButton(QStringLiteral("Set Value"), QStringLiteral("checkmark.circle.fill"), iconColor_,
        UnifiedButton::Style::primary, UnifiedButton::Size::large, this);
    buttons->addWidget(commit_);
    // The order matters: the commit runs while the sheet and its model are still there, since
    // dismissing may end both. The callbacks are captured by copy, so neither is reached through
    // the sheet.
    connect(commit_, &QAbstractButton::clicked, this, [onCommit, dismiss] {
        onCommit();
        dismiss();
    });
    // Needs both the title and the action; if one is missing there is no button. The click does
    // not dismiss, so the sheet itself leaves the user where they were.
    if (texts.secondaryActionTitle && onSecondaryAction) {
        secondary_ = new UnifiedButton(*texts.secondaryActionTitle, QStringLiteral("arrow.clockwise.circle.fill"),
            pal.orange, UnifiedButton::Style::secondary, UnifiedButton::Size::medium, this);
        buttons->addWidget(secondary_);
        connect(secondary_, &QAbstractButton::clicked, this, [onSecondaryAction] { onSecondaryAction(); });
    }
    auto* cancel = new UnifiedButton(QStringLiteral("Cancel"), QStringLiteral("xmark.circle.fill"), pal.secondaryLabel,
        UnifiedButton::Style::ghost, UnifiedButton::Size::medium, this);
    buttons->addWidget(cancel);
    connect(cancel, &QAbstractButton::clicked, this, [dismiss] { dismiss(); });

    // Comes last because refresh() writes to the labels and controls built above, which must exist
    // whenever the callback first runs. The callback holds a bare `this`, so the subscription must
    // not outlive the sheet.
    subscription_ = model_->revision.subscribe([this](const std::uint64_t&) { refresh(); });
}

PowerSettingSheet::~PowerSettingSheet()
{
    // Dropped first, so that a change published by disappear() no longer reaches refresh() in a
    // sheet being taken down.
    subscription_.reset();
    model_->disappear();
}

QString PowerSettingSheet::valueLabel() const
{
    return value_->text();
}

void PowerSettingSheet::refresh()
{
    // Raised for the whole update, since setting a range can move a control's value and raise its
    // signal just as setting the value does.
    updating_ = true;
    value_->setText(model_->valueLabelText());
    extended_->setVisible(model_->isExtended());
    if (slider_) {
        // Rounded outwards so that the whole-number slider covers fractional bounds: 0.5 to 1500.2
        // becomes 0 to 1501.
        const int lower = static_cast<int>(std::floor(model_->lower()));
        const int upper = static_cast<int>(std::ceil(model_->effectiveUpper()));
        // The range goes before the value: after an extension, a value of 1800 would otherwise be
        // cut at the old end of 1500.
        slider_->setRange(lower, upper);
        // Typing past the maximum cannot stand in for the hold that extends the range.
        const double scale = model_->typedScale();
        typed_->setRange(lower / scale, upper / scale);
        const float v = model_->value();
        // Rounding NaN or infinity to an integer gives no usable result, so the controls are then
        // not given a new value.
        if (std::isfinite(v)) {
            slider_->setValue(static_cast<int>(std::lround(v)));
            typed_->setValue(v / scale);
        }
        // The slider's own value is in the sheet's raw steps (hundredths of a watt): readers say
        // the description with it, the value as the sheet shows it.
        slider_->setAccessibleDescription(model_->spokenValueText());
        minText_->setText(model_->boundText(model_->lower()));
        maxText_->setText(model_->boundText(model_->effectiveUpper()));
        const bool holding = model_->extends() && model_->showHoldIndicator;
        hold_->setText(holding ? QStringLiteral("HOLD  %1 s").arg(model_->holdSecondsLeft()) : QString());
        // Goes by extends(), not by holding: between holds the label is blank but stays shown.
        hold_->setVisible(model_->extends());
    }
    updating_ = false;
}

void PowerSettingSheet::hideEvent(QHideEvent* event)
{
    // Hiding tells the model at once, even if the sheet lives on. The destructor does so too,
    // which covers a sheet that was never shown, so disappear() can run more than once for one
    // model and must bear it.
    model_->disappear();
    QWidget::hideEvent(event);
}

bool PowerSettingSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == valueCard_) {
        const bool click = event->type() == QEvent::MouseButtonRelease;
        const bool key = event->type() == QEvent::KeyPress
            && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return
                || static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
        // Returning true ends the event here; a Return left unhandled could travel on to the
        // surrounding dialog and press its default button.
        if (click || key) {
            openTimePicker();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PowerSettingSheet::openTimePicker()
{
    // The model decides whether the picker opens, and its flag is the answer. The selected hours
    // and minutes are read after this call, not before.
    model_->tapValueCard();
    if (!model_->showTimePicker)
        return;
    // The picker needs its close callback before the dialog exists, so the callback shares a
    // holder that is filled further down. The QPointer in it turns null once the dialog is
    // deleted, and a late close then does nothing.
    auto dialogHolder = std::make_shared<QPointer<QDialog>>();
    auto close = [dialogHolder] {
        if (*dialogHolder)
            (*dialogHolder)->close();
    };
    // The dialog belongs to the window, not to the sheet, and may outlive it: a weak pointer
    // neither keeps the model alive nor dangles. With the model gone, the picked time is dropped
    // and the dialog still closes.
    const std::weak_ptr<PowerSettingSheetModel> weak = model_;
    auto* picker = new RetryTimePickerSheet(
        model_->selectedHours, model_->selectedMinutes,
        [weak, close](long long h, long long m) {
            if (auto model = weak.lock())
                model->pickTime(h, m);
            close();
        },
        close);
    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Set Retry Time"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // Gives the parentless picker to the dialog, which deletes itself on closing and takes the
    // picker along.
    layout->addWidget(picker);
    *dialogHolder = dialog;
    // The signal comes for Cancel and Escape as well as for a chosen time, so the flag does not
    // stay raised after a pick is called off.
    connect(dialog, &QDialog::finished, this, [weak] {
        if (auto model = weak.lock())
            model->showTimePicker = false;
    });
    // open() returns at once, so what the callbacks need has to be captured and cannot live on
    // this function's stack.
    dialog->open();
}

} // namespace voltaro
