/*
 * Shows the charging power alert and keeps its voltage reading current while the popup exists.
 * build() lays out the card, in which voltage_ is the one label that changes later. The
 * constructor then fills the model from lastMeasuredVolts() and observes two notifications: one
 * makes it read the engine again, the other carries the readings in its user info. Both paths lead
 * to showVoltage(), which writes the model's value into the label and colours it by the required
 * minimum.
 */
#include "ui/control/popups/voltage_watcher_popup.h"

#include "common/notification_names.h"
#include "ui/control/popups/current_engine.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The grey box the readings sit in.
class ReadingsBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Reads the palette at every paint, so the box needs no colour role; followTheme() deals with
    // QLabels only.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(path, withOpacity(Palette::current().gray, 0.14));
    }
};

} // namespace

// Creates the content widget up front, so that the delegated constructor can hand the same pointer
// to DimmedPopup and to build().
VoltageWatcherPopup::VoltageWatcherPopup(std::function<void()> close, QWidget* parent)
    : VoltageWatcherPopup(new QWidget, std::move(close), parent)
{
}

VoltageWatcherPopup::VoltageWatcherPopup(QWidget* content, std::function<void()> close, QWidget* parent)
    : DimmedPopup(content, std::move(close), 0.3, 400, parent)
{
    // The base constructor has already copied the content's name, which is empty, so the title is
    // set afterwards.
    setAccessibleName(QStringLiteral("Charging Power Alert"));
    // Has to run before showVoltage() and before the observers are added, as both depend on
    // voltage_.
    build(content);
    PopupWidgets::followTheme(this);
    // Gives a first reading without waiting for a notification. With no engine it is 0.0, shown as
    // "0.0V" in red.
    model_.currentVoltage = lastMeasuredVolts();
    showVoltage();
    auto& center = NotificationCenter::shared();
    using Delivery = NotificationCenter::Delivery;
    // The callbacks hold a bare `this`, so they must not outlive the popup; their tokens are kept
    // in observers_, a member, for that reason.
    observers_.push_back(center.addObserver(
        Notifications::controlVClabelObservers,
        [this](const Notification&) {
            // The notification serves only as a signal here; its content is ignored and the value
            // comes from the engine.
            model_.currentVoltage = lastMeasuredVolts();
            showVoltage();
        },
        Delivery::Queued));
    observers_.push_back(center.addObserver(
        updateNotification,
        [this](const Notification& n) {
            // An update that lacks a reading is turned down by the model, and the label keeps its
            // text and colour.
            if (model_.applyUpdate(n.userInfo))
                showVoltage();
        },
        Delivery::Queued));
}

QString VoltageWatcherPopup::voltageText() const
{
    // Returns what the label shows, such as "5.4V", not a fresh formatting of the model's value.
    return voltage_->text();
}

void VoltageWatcherPopup::showVoltage()
{
    const Palette& p = Palette::current();
    voltage_->setText(VoltageWatcherModel::voltageText(model_.currentVoltage));
    // Goes through setColor() so that the role changes with the colour: after a switch of scheme
    // the label takes that scheme's green or red. The choice uses the model's value, not the
    // formatted text.
    PopupWidgets::setColor(voltage_, VoltageWatcherModel::isSufficient(model_.currentVoltage) ? p.green : p.red);
}

void VoltageWatcherPopup::build(QWidget* content)
{
    using namespace PopupWidgets;
    const Palette& p = Palette::current();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new QHBoxLayout();
    title->setSpacing(8);
    title->addWidget(icon(QStringLiteral("exclamationmark.triangle.fill"), 22, p.orange, content));
    auto* heading = label(QStringLiteral("Charging Power Alert"), 17, QFont::DemiBold, p.label, content);
    AccessibleControl::makeHeading(heading);
    title->addWidget(heading);
    title->addStretch(1);
    column->addLayout(title);

    auto* message = label(QStringLiteral("Your power adapter doesn't support the maximum voltage requested by your ")
            + QStringLiteral("laptop")
            + QStringLiteral(". Please use a power adapter that supports the full USB-PD voltage range (5V, 9V, 15V, "
                             "20V), or continue charging at a lower speed."),
        14, QFont::Normal, p.label, content, true);
    message->setAlignment(Qt::AlignCenter);
    // Insets the message by another 16 pixels on both sides, on top of the column's 24, which
    // makes its lines wrap earlier.
    message->setContentsMargins(16, 0, 16, 0);
    column->addWidget(message);

    auto* box = new ReadingsBox(content);
    auto* readings = new QVBoxLayout(box);
    readings->setContentsMargins(16, 16, 16, 16);
    readings->setSpacing(12);
    // Takes a finished value label, so the caller can keep a pointer to it, as it does for
    // voltage_. The captures by reference are valid because the lambda is used only inside
    // build().
    const auto row = [&](const QString& name, QLabel* value) {
        auto* line = new QHBoxLayout();
        line->addWidget(label(name, 14, QFont::Medium, p.label, box));
        line->addStretch(1);
        line->addWidget(value);
        readings->addLayout(line);
    };
    // The empty text and the green are only a start; showVoltage() sets both before the
    // constructor ends.
    voltage_ = label({}, 14, QFont::Bold, p.green, box);
    // Lets the user mark the reading with the mouse to copy it.
    voltage_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row(QStringLiteral("Current Voltage:"), voltage_);
    // Fixed text that has to agree with VoltageWatcherModel::requiredVolts, the limit that decides
    // the colour of the reading.
    row(QStringLiteral("Required Voltage:"), label(QStringLiteral("\u2265 6.0V"), 14, QFont::Bold, p.blue, box));
    row(QStringLiteral("Monitoring Time:"), label(QStringLiteral("20 seconds"), 14, QFont::Bold, p.gray, box));
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dp = divider->palette();
    // A plain horizontal QFrame line is painted in the WindowText colour, so the separator colour
    // goes there.
    dp.setColor(QPalette::WindowText, p.separator);
    divider->setPalette(dp);
    AccessibleControl::make(divider, AccessibleControl::Kind::decoration, {}); // a line, nothing to hear
    readings->addWidget(divider);
    auto* actions = new QVBoxLayout();
    actions->setSpacing(8);
    actions->addWidget(label(QStringLiteral("Safe Mode Actions Taken:"), 14, QFont::Medium, p.label, box));
    for (const char* text :
        {"Using standard, safe charging mode", "Voltage monitoring stopped", "Device protection activated"}) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        line->addWidget(icon(QStringLiteral("checkmark.circle.fill"), 12, p.green, box));
        line->addWidget(label(QString::fromUtf8(text), 12, QFont::Normal, p.label, box));
        // The stretch keeps the check mark and its text together at the left edge.
        line->addStretch(1);
        actions->addLayout(line);
    }
    readings->addLayout(actions);
    column->addWidget(box);

    auto* hint = label(QStringLiteral("Click outside to dismiss"), 11, QFont::Normal, p.secondaryLabel, content);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
}

} // namespace voltaro
