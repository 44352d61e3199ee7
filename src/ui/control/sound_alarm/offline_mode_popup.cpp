/*
 * Lays out the popup that explains the sound alert mode, from top to bottom in one column: title
 * bar, heading, two boxes of icon rows, the opt-out and the buttons. The helpers at the top give
 * texts, rows and flat buttons their shared look. User choices go to model_: the opt-out sets its
 * flag, the start button calls start(), and Close, Maybe Later and Escape all call close().
 */
#include "ui/control/sound_alarm/offline_mode_popup.h"

#include "ui/control/cards/card_surface.h"
#include "ui/control/cards/popup_parts.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// Wraps by default, so a long sentence grows downwards instead of forcing the popup wider. The
// colour is a name such as "primary" that cardColor resolves when the label is made.
QLabel* text(const QString& s, int size, QFont::Weight weight, const QString& color, QWidget* parent)
{
    auto* label = cardLabel(s, size, weight, parent);
    label->setWordWrap(true);
    setLabelColor(label, cardColor(color));
    return label;
}

// The row comes back without a parent: the caller has to add it to a layout, which then owns it.
// The symbol belongs to the given parent widget, which should be the one whose layout takes the
// row.
QHBoxLayout* iconRow(const QString& icon, const QString& iconColor, int iconSize, QWidget* texts, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* symbol = new SymbolView(iconSize, 0, parent);
    symbol->set(icon, cardColor(iconColor));
    // Aligned to the top so that the icon stays beside the first line when the text wraps; the
    // stretch of 1 gives the texts all the width that is left.
    row->addWidget(symbol, 0, Qt::AlignTop);
    row->addWidget(texts, 1);
    return row;
}

QPushButton* textButton(const QString& s, const QString& color, QWidget* parent)
{
    auto* button = new QPushButton(s, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette pal = button->palette();
    // A flat button draws no frame until it is pressed, so the text colour is what sets these
    // buttons apart.
    pal.setColor(QPalette::ButtonText, cardColor(color));
    button->setPalette(pal);
    return button;
}

} // namespace

OfflineModePopup::OfflineModePopup(std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(close))
{
    setAccessibleName(QStringLiteral("Offline Mode"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 12, 20, 20);
    column->setSpacing(20);

    auto* bar = new QHBoxLayout;
    bar->addStretch();
    auto* title = text(QStringLiteral("Offline Mode"), 15, QFont::DemiBold, QStringLiteral("primary"), this);
    AccessibleControl::makeHeading(title);
    bar->addWidget(title);
    bar->addStretch();
    close_ = textButton(QStringLiteral("Close"), QStringLiteral("blue"), this);
    bar->addWidget(close_);
    column->addLayout(bar);

    auto* icon = new SymbolView(56, 0, this);
    icon->set(QStringLiteral("speaker.wave.3.fill"), cardColor(QStringLiteral("purple")));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = text(QStringLiteral("Use Voltaro Offline"), 28, QFont::Bold, QStringLiteral("primary"), this);
    heading->setAlignment(Qt::AlignHCenter);
    // Marked as a heading like the bar title, so a screen reader can find both as headings and not
    // as plain text.
    AccessibleControl::makeHeading(heading);
    column->addWidget(heading);
    auto* sub = text(QStringLiteral("Protect your battery even without a physical Voltaro device"), 14, QFont::Normal,
        QStringLiteral("secondary"), this);
    sub->setAlignment(Qt::AlignHCenter);
    column->addWidget(sub);

    auto* how = new PopupSectionBox(this, 16);
    how->column()->addWidget(
        text(QStringLiteral("How Sound Alert Mode Works:"), 16, QFont::DemiBold, QStringLiteral("primary"), how));
    // Shown in this order. The first field is a symbol name for SymbolView, not text for the user.
    const struct {
        const char* icon;
        const char* title;
        const char* description;
    } features[] = {
        {"target", "Set Your Target", "Choose your desired charge level (e.g., 80%)"},
        {"bell.fill", "Get Alerted", "Receive sound and notification when target is reached"},
        {"hand.raised.fill", "Unplug Manually", "Remove charger when alerted to protect battery health"},
    };
    for (const auto& f : features) {
        // iconRow takes a single widget for its text side, so title and description are stacked in
        // one. Its margins are zero to keep the title level with the top of the icon.
        auto* texts = new QWidget(how);
        auto* tc = new QVBoxLayout(texts);
        tc->setContentsMargins(0, 0, 0, 0);
        tc->setSpacing(4);
        tc->addWidget(text(QString::fromUtf8(f.title), 14, QFont::DemiBold, QStringLiteral("primary"), texts));
        tc->addWidget(text(QString::fromUtf8(f.description), 12, QFont::Normal, QStringLiteral("secondary"), texts));
        how->column()->addLayout(iconRow(QString::fromUtf8(f.icon), QStringLiteral("purple"), 22, texts, how));
    }
    column->addWidget(how);

    auto* why = new PopupSectionBox(this, 16);
    why->column()->setSpacing(8);
    why->column()->addWidget(
        text(QStringLiteral("Why Use This Mode:"), 16, QFont::DemiBold, QStringLiteral("primary"), why));
    const std::pair<const char*, const char*> benefits[] = {
        {"battery.100", "Prevent overcharging damage"},
        {"thermometer", "Reduce heat-related battery wear"},
        {"calendar", "Extend overall battery lifespan"},
        {"moon.fill", "Perfect for overnight charging"},
    };
    // One line of text needs no wrapper here: the label itself is the text side of the row.
    for (const auto& [iconName, line] : benefits)
        why->column()->addLayout(iconRow(QString::fromUtf8(iconName), QStringLiteral("green"), 14,
            text(QString::fromUtf8(line), 12, QFont::Normal, QStringLiteral("secondary"), why), why));
    column->addWidget(why);

    optOut_ = textButton(QStringLiteral("☐ Don't show this explanation again"), QStringLiteral("secondary"), this);
    // Without this the button would never change state and toggled would not be sent.
    optOut_->setCheckable(true);
    // The box is a character in the button's text, so the whole text is set again on each toggle.
    // The wording stands both here and in the first text above, and the two must be changed
    // together. The flag is written at once, so model_ already has it when start() or close()
    // runs.
    connect(optOut_, &QPushButton::toggled, this, [this](bool on) {
        model_.dontShowAgain = on;
        optOut_->setText(
            (on ? QStringLiteral("☑ ") : QStringLiteral("☐ ")) + QStringLiteral("Don't show this explanation again"));
    });
    column->addWidget(optOut_, 0, Qt::AlignLeft);

    auto* ready = text(QStringLiteral("Ready to start protecting your battery?"), 16, QFont::DemiBold,
        QStringLiteral("primary"), this);
    ready->setAlignment(Qt::AlignHCenter);
    column->addWidget(ready);
    start_ = new PopupButton(
        QStringLiteral("Start Using Sound Alert"), QStringLiteral("play.fill"), QStringLiteral("purple"), this);
    // Here clicked is a member that takes a function, not a signal, so it is assigned, and a
    // second assignment would replace this one.
    start_->clicked = [this]() { model_.start(); };
    column->addWidget(start_);
    later_ = textButton(QStringLiteral("Maybe Later"), QStringLiteral("secondary"), this);
    column->addWidget(later_, 0, Qt::AlignHCenter);
    auto* tip
        = text(QStringLiteral(" Tip: For automatic control without manual intervention, consider getting a physical "
                              "Voltaro device!"),
            12, QFont::Normal, QStringLiteral("secondary"), this);
    tip->setAlignment(Qt::AlignHCenter);
    column->addWidget(tip);

    connect(close_, &QPushButton::clicked, this, [this]() { model_.close(); });
    connect(later_, &QPushButton::clicked, this, [this]() { model_.close(); });
}

// Keys that the focused child does not use arrive here. Escape stops here; other keys go to the
// base class, which ignores them so that the parent widget can have them.
void OfflineModePopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        model_.close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
