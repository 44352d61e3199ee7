#include "ui/control/manual_switch/manual_switch_disable_confirmation.h"

#include "ui/control/cards/card_surface.h"
#include "ui/control/manual_switch/manual_switch_views_model.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// A flat button draws no focus of its own: the kit's ring, inside its edge (the row reaches the
// card's edges, where a ring around it would be cut).
class ChoiceButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPushButton::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p, QRectF(rect()).adjusted(8, 5, -8, -5), 10);
    }
};

QPushButton* choice(const QString& text, const QString& color, QWidget* parent)
{
    auto* button = new ChoiceButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(cardFont(16, QFont::DemiBold));
    button->setMinimumHeight(48);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, cardColor(color));
    button->setPalette(pal);
    return button;
}

QFrame* line(QFrame::Shape shape, QWidget* parent)
{
    auto* l = new QFrame(parent);
    l->setFrameShape(shape);
    l->setFrameShadow(QFrame::Plain);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Palette::current().separator);
    l->setPalette(pal);
    AccessibleControl::make(l, AccessibleControl::Kind::decoration, {}); // a line, nothing to hear
    return l;
}

} // namespace

ManualSwitchDisableConfirmation::ManualSwitchDisableConfirmation(std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , close_(std::move(close))
{
    setAccessibleName(QStringLiteral("Disable Manual Switch?"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(12);
    auto* icon = new SymbolView(28, 60, this);
    icon->set(QStringLiteral("exclamationmark.triangle.fill"), cardColor(QStringLiteral("orange")), 0.2);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = cardLabel(QStringLiteral("Disable Manual Switch?"), 20, QFont::Bold, this);
    AccessibleControl::makeHeading(title);
    setLabelColor(title, cardColor(QStringLiteral("primary")));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* message
        = cardLabel(QStringLiteral("Moving the charge slider will disable Manual Switch mode and resume normal "
                                   "charge limiting."),
            15, QFont::Normal, this);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    message->setContentsMargins(24, 4, 24, 12);
    setLabelColor(message, cardColor(QStringLiteral("secondary")));
    column->addWidget(message);
    column->addWidget(line(QFrame::HLine, this));
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    cancel_ = choice(QStringLiteral("Cancel"), QStringLiteral("blue"), this);
    disable_ = choice(QStringLiteral("Disable"), QStringLiteral("red"), this);
    auto* divider = line(QFrame::VLine, this);
    divider->setFixedHeight(50);
    row->addWidget(cancel_, 1);
    row->addWidget(divider);
    row->addWidget(disable_, 1);
    column->setSpacing(0);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, [this]() {
        if (close_)
            close_();
    });
    connect(disable_, &QPushButton::clicked, this, [this]() {
        auto close = close_;
        ManualSwitchViews::confirmDisable();
        if (close)
            close();
    });
    disable_->setDefault(false);
    cancel_->setFocus();
}

} // namespace voltaro
