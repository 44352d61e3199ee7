/*
 * Builds a static explanation of Smart Mode: a centred header, a scrolling body of four sections
 * and a button, created once in the constructor. The helpers text(), heading() and itemRow() make
 * the labels and rows, and the constructor adds them in reading order. The popup does not close
 * itself: the button and the Escape key both call close_, and whoever passed it decides what
 * follows. Colours are looked up while building, so they are those in force at that time.
 */
#include "ui/control/status/smart_mode_info_popup.h"

#include "ui/control/cards/card_surface.h"
#include "ui/control/cards/popup_parts.h"
#include "ui/kit/accessible_control.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace voltaro {

namespace {

QLabel* text(const QString& s, int size, QFont::Weight weight, const QString& color, QWidget* parent)
{
    auto* label = cardLabel(s, size, weight, parent);
    // With wrapping on, a long sentence grows downward instead of widening the popup.
    label->setWordWrap(true);
    setLabelColor(label, cardColor(color));
    return label;
}

// The returned row has no parent layout and belongs to the caller until it is added to one. Its
// symbol and label are already children of parent, so parent must be the widget whose layout
// receives the row; the same holds for itemRow().
QHBoxLayout* heading(const char* icon, const char* color, const char* title, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    auto* symbol = new SymbolView(18, 0, parent);
    symbol->set(QString::fromUtf8(icon), cardColor(QString::fromUtf8(color)));
    row->addWidget(symbol);
    // The stretch gives the title the rest of the width, which keeps the symbol at the leading
    // edge.
    row->addWidget(text(QString::fromUtf8(title), 18, QFont::DemiBold, QStringLiteral("primary"), parent), 1);
    return row;
}

// A symbol, a title over a description cut at two lines, and a trailing mark.
QHBoxLayout* itemRow(QWidget* lead, const char* title, const char* description, QWidget* trail, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(lead, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(QString::fromUtf8(title), 14, QFont::Medium, QStringLiteral("primary"), parent));
    auto* d = text(QString::fromUtf8(description), 12, QFont::Normal, QStringLiteral("secondary"), parent);
    // The limit follows the label's own font: a line spacing of 15 gives 32, two lines and 2
    // pixels to spare. A third line is cut without an ellipsis, so descriptions have to stay
    // short.
    d->setMaximumHeight(d->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(d);
    row->addLayout(texts, 1);
    // The numbered steps pass null here and end with their text.
    if (trail)
        row->addWidget(trail);
    return row;
}

} // namespace

SmartModeInfoPopup::SmartModeInfoPopup(std::function<void()> close, QWidget* parent)
    : QWidget(parent)
    , close_(std::move(close))
{
    setAccessibleName(QStringLiteral("Smart Mode"));
    auto* column = new QVBoxLayout(this);
    // No side margins here: the header, the body and the button row each bring their own 24, so
    // the scroll area reaches the edges of the popup.
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(24);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 0, 24, 0);
    header->setSpacing(16);
    auto* emblem = new SymbolView(36, 80, this);
    emblem->set(QStringLiteral("cpu"), cardColor(QStringLiteral("purple")), 0.2);
    header->addWidget(emblem, 0, Qt::AlignHCenter);
    auto* title = text(QStringLiteral("Smart Mode"), 28, QFont::Bold, QStringLiteral("primary"), this);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignHCenter);
    auto* subtitle
        = text(QStringLiteral("Advanced Power Management"), 16, QFont::Medium, QStringLiteral("secondary"), this);
    subtitle->setAlignment(Qt::AlignHCenter);
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    // Only text inside: the area is the Tab stop that the arrow keys scroll, so it says what it holds.
    scroll->setAccessibleName(QStringLiteral("Smart Mode details"));
    // The body follows the width of the visible area, so its texts wrap to that width and the
    // details scroll by height.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* sections = new QVBoxLayout(body);
    sections->setContentsMargins(24, 0, 24, 0);
    sections->setSpacing(20);

    sections->addLayout(heading("info.circle.fill", "blue", "What is Smart Mode?", body));
    sections->addWidget(
        text(QStringLiteral("Smart Mode uses advanced power consumption analysis to automatically detect "
                            "when your device has reached its optimal charging level. Instead of using a "
                            "fixed power threshold, it intelligently monitors power patterns and cuts off "
                            "charging when it detects a percentage drop in power consumption."),
            15, QFont::Normal, QStringLiteral("secondary"), body));

    sections->addLayout(heading("checkmark.circle.fill", "green", "Device Compatibility", body));
    // One flag per row drives three choices: a supported device gets a green symbol and a green
    // check mark, an unsupported one a gray symbol and a red xmark. Another device needs only
    // another row.
    const struct {
        const char* title;
        const char* description;
        bool supported;
    } devices[] = {
        {"Voltaro for Notebooks", "Fully supported with advanced power delivery monitoring", true},
        {"PD-Compatible Phones", "Works with phones that support Power Delivery (PD) charging", true},
        {"Standard Phones", "Not supported - requires Power Delivery capability", false},
    };
    for (const auto& d : devices) {
        auto* lead = new SymbolView(16, 0, body);
        lead->set(QStringLiteral("power"), cardColor(d.supported ? QStringLiteral("green") : QStringLiteral("gray")));
        auto* mark = new SymbolView(16, 0, body);
        mark->set(d.supported ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.octagon.fill"),
            cardColor(d.supported ? QStringLiteral("green") : QStringLiteral("red")));
        sections->addLayout(itemRow(lead, d.title, d.description, mark, body));
    }

    sections->addLayout(heading("gear", "purple", "How Smart Mode Works", body));
    const std::pair<const char*, const char*> steps[] = {
        {"Power Monitoring", "Continuously monitors power consumption patterns"},
        {"Pattern Analysis", "Analyzes power delivery trends to detect optimal charging completion"},
        {"Smart Cutoff", "Automatically stops charging when power consumption drops by the set percentage"},
    };
    // Counts along with the table, so the badges read 1, 2, 3 and a step that is added or moved
    // gets its number without further edits.
    int number = 1;
    for (const auto& [t, d] : steps) {
        auto* badge = cardLabel(QString::number(number++), 12, QFont::Bold, body);
        // A square of 28 with the corner radius of 14 set below makes a circle, so the two numbers
        // have to change together.
        badge->setFixedSize(28, 28);
        badge->setAlignment(Qt::AlignCenter);
        const QColor purple = cardColor(QStringLiteral("purple"));
        // Alpha 51 of 255 is 0.2, which puts a pale disc of the same purple behind the digit.
        // HexArgb writes the alpha ahead of the colour, a form style sheets read; the default name
        // would drop it and the digit would vanish in a solid disc.
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 14px; }")
                                 .arg(purple.name(QColor::HexArgb),
                                     QColor(purple.red(), purple.green(), purple.blue(), 51).name(QColor::HexArgb)));
        sections->addLayout(itemRow(badge, t, d, nullptr, body));
    }

    sections->addLayout(heading("bolt.fill", "orange", "Benefits", body));
    // A benefit has no description, so its row is built here and not with itemRow(), which places
    // a title over one.
    for (const char* benefit : {"More precise than fixed power thresholds", "Adapts to different devices automatically",
             "Optimal battery health protection", "Intelligent power management"}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* tick = new SymbolView(12, 0, body);
        tick->set(QStringLiteral("checkmark"), cardColor(QStringLiteral("green")));
        row->addWidget(tick);
        row->addWidget(text(QString::fromUtf8(benefit), 13, QFont::Normal, QStringLiteral("secondary"), body), 1);
        sections->addLayout(row);
    }
    scroll->setWidget(body);
    // Only the scroll area stretches, so in a low window the details give up height and scroll
    // while the header and the button stay in view.
    column->addWidget(scroll, 1);

    gotIt_ = new PopupButton(QStringLiteral("Got it!"), QString(), QStringLiteral("purple"), this);
    gotIt_->setMinimumHeight(54);
    // Calling an empty std::function throws, hence the test. The lambda can hold this because the
    // button is a child of the popup and goes with it. Nothing of the popup is used after
    // close_(), which leaves the callback free to dispose of it.
    gotIt_->clicked = [this]() {
        if (close_)
            close_();
    };
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(24, 0, 24, 0);
    buttonRow->addWidget(gotIt_);
    column->addLayout(buttonRow);
}

// Escape is taken only when there is a callback; without one it goes to QWidget like the other
// keys. The return after close_() keeps the base class from handling the same key press again.
void SmartModeInfoPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && close_) {
        close_();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace voltaro
