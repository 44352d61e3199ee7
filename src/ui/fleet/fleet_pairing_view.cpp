/*
 * Lays out the pairing sheet and keeps it in step with two sources: the shared link state and the
 * model the view owns. A change of link state or device name goes to rebuild(), which discards the
 * column's widgets and makes the section for the new state. A change of the model's state goes to
 * render(), which only adjusts widgets already there. Input travels the other way, from the
 * signals of the field and the buttons into the model. rebuild() ends in render(), so new widgets
 * take up the current state at once.
 */
#include "ui/fleet/fleet_pairing_view.h"

#include "fleet/fleet_summary.h"
#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"

#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QUrl>

namespace voltaro {

using namespace FleetWidgets;

FleetPairingView::FleetPairingView(FleetPairingModel::Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , model_(std::make_unique<FleetPairingModel>(std::move(hooks)))
{
    setAccessibleName(QStringLiteral("Voltaro Fleet"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 10, 16, 0);
    bar->addStretch();
    auto* done = new UnifiedButton(
        QStringLiteral("Done"), QString(), QColor(), UnifiedButton::Style::ghost, UnifiedButton::Size::small, this);
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    // window() is the top-level widget the view sits in, so inside a dialog the whole dialog
    // closes, not just this view.
    connect(done, &QAbstractButton::clicked, this, [this] { window()->close(); });
    bar->addWidget(done);
    outer->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the viewport's width, so the wrapping labels break their lines there;
    // spare height goes to the stretch at the end of the column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(28, 24, 28, 24);
    column_->setSpacing(20);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The column has to exist before these subscriptions, since their callbacks fill it. A
    // callback that runs before built_ is set does nothing: rebuild() returns on built_ and
    // render() on the missing footer_. The explicit rebuild() below then makes the first set of
    // widgets.
    auto& link = FleetLinkState::shared();
    linkSubscription_ = link.isLinked.subscribe([this](bool) { rebuild(); });
    nameSubscription_ = link.deviceName.subscribe([this](const auto&) { rebuild(); });
    stateSubscription_ = model_->state.subscribe([this](const auto& s) { render(s); });
    built_ = true;
    rebuild();
}

FleetPairingView::~FleetPairingView()
{
    // The callbacks capture this and use the model and the widgets, so they are ended before any
    // member is destroyed, whatever order the members are declared in.
    stateSubscription_.reset();
    linkSubscription_.reset();
    nameSubscription_.reset();
}

// Measures the column itself, not the scroll area, because the area can be much smaller than what
// it holds. The height goes through the model, which decides whether to take it. With no primary
// screen, 1280 × 800 is assumed.
QSize FleetPairingView::sizeHint() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableSize() : QSize(1280, 800);
    const double content = column_ ? column_->sizeHint().height() : 0;
    model_->contentHeightMeasured(content);
    return {FleetPairingModel::sheetWidth(available.width()),
        FleetPairingModel::sheetHeight(available.height(), model_->contentHeight())};
}

void FleetPairingView::rebuild()
{
    if (!built_)
        return;
    // The old widgets are hidden now but deleted later, so the pointers are nulled to keep
    // render() and the accessors away from them. In the linked section code_ and pair_ stay null.
    clear(column_);
    code_ = nullptr;
    pair_ = nullptr;
    footer_ = nullptr;
    const auto& link = FleetLinkState::shared();
    // Kept for render(), which has to follow the section that was built, not the link state of the
    // moment.
    linked_ = link.isLinked.get();
    const QString address = FleetPairingModel::dashboardAddressWithoutScheme();

    auto* header = new QVBoxLayout();
    header->setSpacing(12);
    header->setContentsMargins(0, 8, 0, 8);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconRegistry::gradientPixmap(
        linked_ ? QStringLiteral("checkmark.icloud.fill") : QStringLiteral("icloud.fill"), QSize(50, 50),
        linked_ ? std::vector<QColor> {Palette::current().green, Palette::current().blue}
                : std::vector<QColor> {Palette::current().blue, Palette::current().purple},
        devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    header->addWidget(icon);
    auto* title = label(QStringLiteral("Voltaro Fleet"), this, 26, QFont::Bold);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    auto* description
        = label(linked_ ? QStringLiteral("This device reports its status to your fleet dashboard and accepts "
                                         "remote charge-limit commands.")
                        : QStringLiteral("Pair this device with your Voltaro Fleet dashboard at ") + address
                    + QStringLiteral(" to monitor and control it remotely."),
            this, 14, QFont::Normal, QStringLiteral("secondaryLabel"));
    description->setAlignment(Qt::AlignCenter);
    header->addWidget(description);
    // Adding a sublayout to the column moves its widgets to the scroll area's content, so the
    // parent given at their creation is only temporary.
    column_->addLayout(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    AccessibleControl::makeDecoration(divider); // a line, nothing to hear
    column_->addWidget(divider);

    auto* section = new QVBoxLayout();
    section->setSpacing(14);
    if (!linked_) {
        section->addWidget(label(QStringLiteral("Enter Pairing Code"), this, 17, QFont::DemiBold));
        code_ = new QLineEdit(this);
        code_->setPlaceholderText(QStringLiteral("8-character code"));
        code_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        code_->setInputMethodHints(Qt::ImhUppercaseOnly | Qt::ImhNoPredictiveText);
        code_->setAccessibleName(QStringLiteral("Pairing code"));
        code_->setMinimumHeight(36);
        // The typed code lives in the model, so it survives a rebuild, for example when the device
        // name changes.
        code_->setText(model_->state.get().manualCode);
        // textEdited reports only the user's typing, so the setText() in render() does not come
        // back here as input.
        connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) { model_->setManualCode(text); });
        // Return arrives here even while the pair button is disabled, so it needs the check that
        // the button gets from render().
        connect(code_, &QLineEdit::returnPressed, this, [this] {
            if (model_->canPair())
                model_->pairTapped();
        });
        section->addWidget(code_);
        pair_ = new UnifiedButton(QStringLiteral("Pair Device"), QString(), QColor(), UnifiedButton::Style::primary,
            UnifiedButton::Size::medium, this);
        connect(pair_, &QAbstractButton::clicked, this, [this] { model_->pairTapped(); });
        section->addWidget(pair_);
        auto* open = new UnifiedButton(QStringLiteral("Open ") + address, QStringLiteral("arrow.up.right.square"),
            QColor(), UnifiedButton::Style::secondary, UnifiedButton::Size::medium, this);
        connect(open, &QAbstractButton::clicked, this, [] {
            const QUrl url(
                QStringLiteral("https://") + FleetPairingModel::dashboardAddressWithoutScheme() + QStringLiteral("/"));
            if (url.isValid())
                QDesktopServices::openUrl(url);
        });
        section->addWidget(open);
    } else {
        section->addWidget(label(QStringLiteral("☁️ Linked"), this, 17, QFont::DemiBold));
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addWidget(symbol(QStringLiteral("laptopcomputer"), 22, QStringLiteral("blue"), this));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(label(link.deviceName.get().value_or(QStringLiteral("This device")), this, 15, QFont::Bold));
        texts->addWidget(
            label(model_->state.get().linkedAPIBase, this, 12, QFont::Normal, QStringLiteral("secondaryLabel")));
        row->addLayout(texts, 1);
        section->addLayout(row);
        auto* refresh = new UnifiedButton(QStringLiteral("Refresh Status"), QStringLiteral("arrow.clockwise"), QColor(),
            UnifiedButton::Style::secondary, UnifiedButton::Size::medium, this);
        connect(refresh, &QAbstractButton::clicked, this, [this] { model_->refreshTapped(); });
        section->addWidget(refresh);
        auto* unlink = new UnifiedButton(QStringLiteral("Unlink This Device"), QStringLiteral("xmark.icloud.fill"),
            QColor(), UnifiedButton::Style::destructive, UnifiedButton::Size::medium, this);
        connect(unlink, &QAbstractButton::clicked, this, [this] { model_->unlinkTapped(); });
        section->addWidget(unlink);
    }
    footer_ = label(QString(), this, 13);
    section->addWidget(footer_);
    column_->addLayout(section);
    column_->addStretch();
    render(model_->state.get());
}

void FleetPairingView::render(const FleetPairingModel::State& state)
{
    if (!footer_)
        return;
    QPalette pal = footer_->palette();
    if (!linked_) {
        // setText() puts the cursor at the end, so equal text is left alone; otherwise an edit in
        // the middle of the code would make the cursor jump.
        if (code_ && code_->text() != state.manualCode)
            code_->setText(state.manualCode);
        if (code_)
            code_->setEnabled(!state.isBusy);
        if (pair_) {
            pair_->setText(state.isBusy ? QStringLiteral("Pairing…") : QStringLiteral("Pair Device"));
            pair_->setEnabled(model_->canPair());
        }
        // An error takes the place of the hint, which returns once the error is cleared; the
        // colour follows the same test.
        footer_->setText(state.errorMessage.value_or(QStringLiteral(
            "Find the QR code or 8-character code on your fleet dashboard. If you do not have an account "
            "yet, you can create one there — it is free.")));
        pal.setColor(
            QPalette::WindowText, state.errorMessage ? Palette::current().red : Palette::current().secondaryLabel);
    } else {
        footer_->setText(state.statusMessage.value_or(QString()));
        // Hidden without a status message, so that the empty label takes no room under the
        // buttons.
        footer_->setVisible(state.statusMessage.has_value());
        pal.setColor(QPalette::WindowText, Palette::current().green);
    }
    footer_->setPalette(pal);
}

} // namespace voltaro
