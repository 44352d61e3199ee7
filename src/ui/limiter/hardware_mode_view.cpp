/*
 * Builds the screen that configures the hardware limiter and keeps it in step with a shared model.
 * The constructor creates the widgets once; after that each revision of the model runs refresh(),
 * which writes the model's values into them, and then present(), which opens the alert, popup or
 * sheet that the model's flags ask for. User actions travel the other way, as calls on the model.
 * Closing a dialog lowers its flag again, and the callbacks given to dialogs and tiles hold the
 * model weakly, so none of them keeps it alive.
 */
#include "ui/limiter/hardware_mode_view.h"

#include "ui/control/popups/capability_popup.h"
#include "ui/control/status/compact_status_header_card.h"
#include "ui/control/status/smart_mode_info_popup.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/choice_group.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/glass_card.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "ui/limiter/limiter_widgets.h"
#include "ui/limiter/power_setting_sheet.h"
#include "ui/shell/presentation_host.h"

#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace voltaro {

using Mode = HardwareModeViewModel::HardwareLimiterMode;
using Alert = HardwareModeViewModel::AlertType;

namespace {

// The label is 4 px larger than the picture on both axes, so a 16 px icon sits centred in a 20 px
// box. The pixel ratio comes from the parent and is read once, when the picture is made.
QLabel* symbolLabel(const QString& icon, int size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(size + 4, size + 4);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(IconRegistry::pixmap(icon, QSize(size, size), color, parent->devicePixelRatioF()));
    return label;
}

} // namespace

// The mode is fixed for the button's life. The name is given to readers explicitly because the
// title is painted by paintEvent() and never set as the button's text.
ModeButton::ModeButton(Mode mode, QWidget* parent)
    : QAbstractButton(parent)
    , mode_(mode)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(mode == Mode::smart ? QStringLiteral("Smart Mode") : QStringLiteral("Basic Mode"));
    setMinimumHeight(96);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An empty description marks a button that has never been set. Without that test a first call with
// the default values would return early, leaving the description unset. caption() is never empty,
// so the test matters only once.
void ModeButton::setState(bool selected, bool unavailable)
{
    // Set again on every message of the dongle: only a change is drawn.
    if (selected == selected_ && unavailable == unavailable_ && !accessibleDescription().isEmpty())
        return;
    selected_ = selected;
    unavailable_ = unavailable;
    setEnabled(!unavailable);
    // Must follow the assignment of unavailable_, because caption() reads it; earlier, the
    // description would still tell the previous state.
    setAccessibleDescription(caption());
    update();
}

// Used for both the painted line and the accessible description, so what is seen and what is read
// aloud agree. Being unavailable wins over the mode's own text.
QString ModeButton::caption() const
{
    if (unavailable_)
        return QStringLiteral("Requires PD");
    return mode_ == Mode::smart ? QStringLiteral("Adaptive power drop") : QStringLiteral("Fixed power threshold");
}

void ModeButton::paintEvent(QPaintEvent*)
{
    const Palette& pal = Palette::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The margins keep the shadow inside the widget; the bottom one is larger because the shadow
    // is drawn 2 px lower. A button 96 px high gets a card of 86 px.
    QRectF r = QRectF(rect()).adjusted(4, 3, -4, -7);
    if (selected_) {
        const QPointF c = r.center();
        // A selected card grows by 2% around its centre: half of the new width is 0.51 of the old
        // one, so 200 px becomes 204. The intersection keeps it 1 px inside the widget, which
        // takes effect sideways once the button is wider than 308 px.
        r = QRectF(c.x() - r.width() * 0.51, c.y() - r.height() * 0.51, r.width() * 1.02, r.height() * 1.02)
                .intersected(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // Unavailable is tested before selected, here and for the fill, outline and text colours. A
    // mode that is chosen but cannot be used is therefore drawn grey, without the blue fill or a
    // shadow.
    const QColor shadow = unavailable_ ? QColor(Qt::transparent)
        : selected_                    ? withOpacity(pal.blue, 0.3)
                                       : QColor(0, 0, 0, 26);
    paintSoftShadow(p, r, 12, shadow, selected_ ? 4 : 2, QPointF(0, 2));
    QBrush fill(pal.secondaryBackground);
    if (selected_ && !unavailable_) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, pal.blue);
        g.setColorAt(1, withOpacity(pal.blue, 0.8));
        fill = g;
    }
    const QColor outline = unavailable_ ? withOpacity(pal.gray, 0.3)
        : selected_                     ? withOpacity(pal.blue, 0.3)
                                        : withOpacity(pal.gray, 0.2);
    p.setPen(QPen(outline, 1));
    p.setBrush(fill);
    p.drawPath(roundedPath(r, 12));
    // On the blue fill: white where it reads at 4.5:1, else near black.
    const QColor onFill = textColorOn(pal.blue);
    const QColor text = unavailable_ ? pal.gray : selected_ ? onFill : pal.label;
    const QColor sub = unavailable_ ? pal.gray : selected_ ? withOpacity(onFill, 0.9) : pal.secondaryLabel;
    const QString icon = mode_ == Mode::smart ? QStringLiteral("brain.head.profile") : QStringLiteral("dial.min");
    p.drawPixmap(QPointF(r.center().x() - 10, r.top() + 12),
        IconRegistry::pixmap(icon, QSize(20, 20), text, devicePixelRatioF()));
    QFont nf = font();
    nf.setPixelSize(13);
    nf.setWeight(QFont::DemiBold);
    p.setFont(nf);
    p.setPen(text);
    p.drawText(QRectF(r.left() + 8, r.top() + 38, r.width() - 16, 18), Qt::AlignCenter,
        mode_ == Mode::smart ? QStringLiteral("Smart Mode") : QStringLiteral("Basic Mode"));
    QFont cf = font();
    cf.setPixelSize(11);
    p.setFont(cf);
    p.setPen(sub);
    // The caption gets what is left under the title. With a card of 86 px it starts at 58 and is
    // 24 high, ending at 82, which leaves 4 px below it. Longer text wraps within that space.
    p.drawText(QRectF(r.left() + 8, r.top() + 58, r.width() - 16, r.bottom() - r.top() - 62),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, caption());
    // Drawn last and around r, so the ring lies over the card and follows the enlarged outline
    // when the button is selected.
    if (DisabledFocus::holdsFocus(this))
        paintFocusRing(p, r, 12);
}

// Creates the whole widget tree once. Texts and pictures that depend on the model stay empty here,
// because refresh() is the one place that fills them.
HardwareModeView::HardwareModeView(std::shared_ptr<HardwareModeViewModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    const Palette& pal = Palette::current();
    // A plain child widget does not paint its palette's window colour by itself; without this the
    // background set below would have no effect.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::shared().isDark() ? QColor(Qt::black) : QColor(Qt::white));
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new ScreenHeader(
        ScreenHeader::hardwareMode(QStringLiteral("Configure hardware-level charging control")), this));
    auto* scroll = new QScrollArea(this);
    // The content takes the width of the viewport, so with the horizontal bar switched off the
    // screen scrolls only up and down.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 50);
    column->setSpacing(25);

    // --- configuration ---
    auto* configuration = new QVBoxLayout();
    configuration->setSpacing(16);
    // The section titles are read as headings, like every screen's titles.
    auto* configurationTitle = plainLabel(QStringLiteral("Configuration"), 26, QFont::Bold, content);
    AccessibleControl::makeHeading(configurationTitle);
    configuration->addWidget(configurationTitle);
    limiterCard_ = new GlassCard(16, pal.green, content);
    // Sends the card's events through eventFilter(), which is how a click on its background
    // reaches the model without a card class of its own.
    limiterCard_->installEventFilter(this);
    limiterCard_->setCursor(Qt::PointingHandCursor);
    auto* cardColumn = new QVBoxLayout(limiterCard_);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(0);
    auto* toggleSection = new QVBoxLayout();
    toggleSection->setContentsMargins(20, 16, 20, 16);
    toggleSection->setSpacing(8);
    auto* toggleRow = new QHBoxLayout();
    toggleRow->setSpacing(12);
    switchIcon_ = new QLabel(limiterCard_);
    switchIcon_->setFixedSize(24, 24);
    toggleRow->addWidget(switchIcon_);
    toggleRow->addWidget(plainLabel(QStringLiteral("Hardware Limiter"), 18, QFont::DemiBold, limiterCard_));
    toggleRow->addStretch(1);
    switch_ = new LimiterSwitch(limiterCard_);
    // The request goes to the model only. The position that stays on the screen is the one
    // refresh() sets from the model's value.
    switch_->onToggle = [this](bool on) { model_->toggleHardwareLimiterEnabled(on); };
    toggleRow->addWidget(switch_);
    // Hidden until the dongle has said, without the row changing its height.
    QSizePolicy keepRoom = switch_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    switch_->setSizePolicy(keepRoom);
    toggleSection->addLayout(toggleRow);
    explanation_ = plainLabel({}, 14, QFont::Normal, limiterCard_, true);
    toggleSection->addWidget(explanation_);
    cardColumn->addLayout(toggleSection);

    // Holds the divider, the title, both mode buttons and the footer, so that refresh() can show
    // or hide them together with one call.
    modeBlock_ = new QWidget(limiterCard_);
    auto* modeColumn = new QVBoxLayout(modeBlock_);
    modeColumn->setContentsMargins(20, 0, 20, 16);
    modeColumn->setSpacing(12);
    auto* divider = new QFrame(modeBlock_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(pal.separator.name(QColor::HexArgb)));
    AccessibleControl::makeDecoration(divider); // a line, nothing to hear
    modeColumn->addWidget(divider);
    auto* modeHeader = new QHBoxLayout();
    modeHeader->addWidget(symbolLabel(QStringLiteral("gearshape.2"), 16, pal.blue, modeBlock_));
    modeHeader->addWidget(plainLabel(QStringLiteral("Operating Mode"), 16, QFont::DemiBold, modeBlock_));
    modeHeader->addStretch(1);
    modeColumn->addLayout(modeHeader);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    basic_ = new ModeButton(Mode::basic, modeBlock_);
    smart_ = new ModeButton(Mode::smart, modeBlock_);
    // One mode is chosen: readers hear which, and the arrows move between the two.
    modeChoice_ = new ChoiceGroup(this);
    for (ModeButton* button : {basic_, smart_}) {
        modeChoice_->add(button);
        // Made anew for each button and captured by value, so each click handler keeps its own
        // mode after the loop has ended.
        const Mode mode = button == smart_ ? Mode::smart : Mode::basic;
        connect(button, &QAbstractButton::clicked, this, [this, mode] { model_->selectHardwareLimiterMode(mode); });
        buttons->addWidget(button, 1);
    }
    modeColumn->addLayout(buttons);
    auto* footerRow = new QHBoxLayout();
    footerRow->setContentsMargins(0, 4, 0, 0);
    footerRow->addWidget(symbolLabel(QStringLiteral("info.circle"), 12, pal.blue, modeBlock_), 0, Qt::AlignTop);
    footer_ = plainLabel({}, 12, QFont::Normal, modeBlock_, true);
    setTextColor(footer_, pal.secondaryLabel);
    footerRow->addWidget(footer_, 1);
    modeColumn->addLayout(footerRow);
    cardColumn->addWidget(modeBlock_);
    configuration->addWidget(limiterCard_);

    // The binding reads and writes the model's flag directly, while the separate callback runs the
    // model's own action for the change. Both use this without a check, which holds because the
    // card is a descendant of this view.
    force_ = new ToggleCard(
        QStringLiteral("antenna.radiowaves.left.and.right.slash"), QStringLiteral("Force Hardware Mode"),
        QStringLiteral("Enable hardware limiter even while connected via Bluetooth"),
        Binding<bool> {[this] { return model_->isHardwareLimiterActiveSwitch; },
            [this](const bool& on) { model_->isHardwareLimiterActiveSwitch = on; }},
        true, pal.blue, [this](bool on) { model_->toggleHardwareLimiterActive(on); }, content);
    configuration->addWidget(force_);
    column->addLayout(configuration);

    // --- quick actions ---
    auto* quick = new QVBoxLayout();
    quick->setSpacing(16);
    auto* quickTitle = plainLabel(QStringLiteral("Quick Actions"), 26, QFont::Bold, content);
    AccessibleControl::makeHeading(quickTitle);
    quick->addWidget(quickTitle);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Four blank tiles in two columns: index 2 gives row 1, column 0. What each of them shows and
    // does is set in refresh(), since the first one changes with the mode.
    for (int i = 0; i < 4; ++i) {
        tiles_[i] = new ActionCard({}, {}, {}, pal.orange, {}, content);
        grid->addWidget(tiles_[i], i / 2, i % 2);
    }
    quick->addLayout(grid);
    column->addLayout(quick);

    // --- status ---
    statusCard_ = new CompactStatusHeaderCard(content);
    column->addWidget(statusCard_);
    // Takes up the spare height, so the sections stay together at the top when the window is
    // taller than they need.
    column->addStretch(1);

    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The subscriptions come last in the constructor because their callbacks use every widget made
    // above. The values are written before anything is presented, so a dialog opens over a screen
    // that is already up to date.
    subscriptions_.push_back(model_->revision.subscribe([this](const std::uint64_t&) {
        refresh();
        present();
    }));
    // A change of theme alters colours only, so the background and the refreshed parts are set
    // again, but present() is not called: no flag of the model has changed.
    subscriptions_.push_back(Theme::shared().resolved.subscribe([this](const ColorScheme&) {
        QPalette p = palette();
        p.setColor(QPalette::Window, Theme::shared().isDark() ? QColor(Qt::black) : QColor(Qt::white));
        setPalette(p);
        refresh();
    }));
}

// The subscriptions go first, so no callback can reach the view while it is being taken apart. The
// sheet is deleted later, from the event loop, because the destructor may be running inside a call
// that came from it.
HardwareModeView::~HardwareModeView()
{
    subscriptions_.clear();
    if (sheet_)
        sheet_->deleteLater();
}

ModeButton* HardwareModeView::modeButton(Mode mode) const
{
    return mode == Mode::smart ? smart_ : basic_;
}

QList<ActionCard*> HardwareModeView::quickActions() const
{
    return {tiles_[0], tiles_[1], tiles_[2], tiles_[3]};
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Only a show made by the application asks the model to check the status.
void HardwareModeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        model_->checkHardwareModeStatus();
}

bool HardwareModeView::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the limiter card's background switches a disabled limiter on; clicks on its
    // switch and mode buttons go to them alone.
    if (watched == limiterCard_ && event->type() == QEvent::MouseButtonRelease) {
        // Acts only on a limiter that is known to be off. While the dongle has not said, a click
        // must not turn an unknown state into a command.
        if (model_->hardwareLimiterEnabledKnown && !model_->isHardwareLimiterEnabledSwitch)
            model_->toggleHardwareLimiterEnabled(true);
        // The release is consumed even when nothing was switched, so it goes no further than this
        // filter. A background click can thus turn the limiter on but never off.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Writes everything from the model's present values and keeps no record of what changed, so it may
// run at any time and as often as needed. It opens nothing; that is left to present().
void HardwareModeView::refresh()
{
    const Palette& pal = Palette::current();
    HardwareModeViewModel& m = *model_;
    // Until the dongle has said, the card shows neither position: no switch, no explanation and
    // no mode choice, so a default is never shown and then taken back.
    const bool known = m.hardwareLimiterEnabledKnown;
    // Being enabled includes being known. If the model's switch is true but the dongle has not
    // said, this is false: the card is grey and the mode block stays hidden.
    const bool enabled = known && m.isHardwareLimiterEnabledSwitch;
    const std::int64_t capabilities = m.environment().deviceCapabilities();
    const bool pd = m.environment().isPdSupply();

    limiterCard_->setTint(enabled ? pal.green : pal.gray);
    // The cursor is compared first because setting it sends a change event to the card even when
    // the shape is the same.
    const Qt::CursorShape cursor = enabled ? Qt::ArrowCursor : Qt::PointingHandCursor;
    if (limiterCard_->cursor().shape() != cursor)
        limiterCard_->setCursor(cursor);
    switch_->setOn(enabled);
    switch_->setVisible(known);
    // The screen refreshes on every message of the dongle: the picture is made again only when
    // its colour or the screen's pixel ratio changed.
    const QColor switchColor = enabled ? pal.green : pal.gray;
    if (switchColor != switchIconColor_ || devicePixelRatioF() != switchIconRatio_) {
        switchIconColor_ = switchColor;
        switchIconRatio_ = devicePixelRatioF();
        switchIcon_->setPixmap(
            IconRegistry::pixmap(QStringLiteral("switch.2"), QSize(20, 20), switchColor, switchIconRatio_));
    }
    explanation_->setText(known ? m.hardwareLimiterEnabledExplanation : QString());
    setTextColor(explanation_, pal.secondaryLabel);
    modeBlock_->setVisible(enabled);
    // Basic mode is never unavailable, while smart mode needs a PD supply. If the model is in
    // smart mode without one, the smart button is selected and unavailable at once, and
    // paintEvent() draws it as unavailable.
    basic_->setState(m.hardwareLimiterMode == Mode::basic, false);
    smart_->setState(m.hardwareLimiterMode == Mode::smart, !pd);
    modeChoice_->choose(m.hardwareLimiterMode == Mode::smart ? smart_ : basic_);
    footer_->setText(m.hardwareLimiterMode == Mode::smart
            ? QStringLiteral("Intelligently detects optimal charging cutoff based on power consumption patterns")
            : QStringLiteral("Uses a fixed power threshold to control charging"));
    // Forcing needs a limiter that is known to be on and a capability word that is not zero. With
    // the limiter on and a word of 0 the card is still disabled.
    force_->setDisabled(!enabled || capabilities == 0);
    // The card reaches the model's flag through its binding, so it is refreshed here on each pass
    // to follow changes made elsewhere.
    force_->refresh();

    // The tiles store the actions made below. A strong pointer in them would tie the model's life
    // to the tiles; with a weak one an action does nothing once the model is gone.
    const std::weak_ptr<HardwareModeViewModel> weak = model_;
    // Turns a member function of the model into an action without arguments. The inner lambda
    // captures by value, so it stays valid after refresh() has returned.
    auto call = [weak](void (HardwareModeViewModel::*op)()) {
        return [weak, op] {
            if (auto model = weak.lock())
                ((*model).*op)();
        };
    };
    // The first tile follows the mode: the percentage and its sheet in smart mode, the fixed
    // threshold and its sheet otherwise. Text and action are replaced together, so a tap opens the
    // sheet for the value on show.
    if (m.hardwareLimiterMode == Mode::smart)
        tiles_[0]->setContent(QStringLiteral("brain.head.profile"), QStringLiteral("Smart Mode"),
            m.smartModePercentageText, pal.purple, call(&HardwareModeViewModel::showSmartModeSheet));
    else
        tiles_[0]->setContent(QStringLiteral("speedometer"), QStringLiteral("Cutoff Threshold"), m.powerThresholdText,
            pal.orange, call(&HardwareModeViewModel::showPowerThresholdSheet));
    tiles_[1]->setContent(QStringLiteral("clock.fill"), QStringLiteral("Retry Time"), m.remeasureTimeText, pal.blue,
        call(&HardwareModeViewModel::showRetryTimeSheet));
    tiles_[2]->setContent(QStringLiteral("battery.100.bolt"), QStringLiteral("Power Injector"),
        m.powerInjectionAmountText, pal.green, call(&HardwareModeViewModel::openPowerInjectionSheet));
    // A measured value with nothing to set, so the tile is given an empty action.
    tiles_[3]->setContent(
        QStringLiteral("chart.bar.fill"), QStringLiteral("Instant Power"), m.instantPowerText, pal.red, {});

    statusCard_->setSummary(
        {m.powerHandledByTitle, m.powerHandledByMessage, m.isHardwareLimiterActiveSwitch, m.hwFwVersion, m.currentWh});
}

// Compares what the model asks for with what this view has already opened. It runs on each
// revision, so without the view's own markers one raised flag would open the same dialog again and
// again.
void HardwareModeView::present()
{
    // Without a host nothing is opened, but the model's flags stay raised, so a later revision can
    // still present them.
    PresentationHost* host = PresentationHost::of(this);
    if (!host)
        return;
    HardwareModeViewModel& m = *model_;
    const std::weak_ptr<HardwareModeViewModel> weak = model_;

    if (m.activeAlert && !alertShown_) {
        // Set before the host is called, so that a revision arriving while the alert is being
        // opened does not open a second one.
        alertShown_ = true;
        // The default title serves two of the three alerts; only the one about a missing
        // connection replaces it.
        QString title = QStringLiteral("Not Supported");
        QString message;
        switch (*m.activeAlert) {
        case Alert::notSupported:
            message = QStringLiteral(
                "This function is only available on Voltaro A Amber Edition, Voltaro C Lite or newer.");
            break;
        case Alert::pleaseConnect:
            title = QStringLiteral("Not connected");
            message = QStringLiteral("Please connect to a Voltaro device for this to work.");
            break;
        case Alert::hardwareLimitingNotAvailable:
            message
                = QStringLiteral("Hardware-based charge limiting is only supported on Voltaro A and newer devices.");
            break;
        }
        // The alert may be answered after this view or the model has gone, so each is checked on
        // its own. The marker and the model's alert are both cleared before changed() is called;
        // in the other order, a present() run from it could find the alert still set.
        QPointer<HardwareModeView> self(this);
        host->alert(title, message, {{QStringLiteral("OK"), false, [self, weak] {
                                          if (self)
                                              self->alertShown_ = false;
                                          if (auto model = weak.lock()) {
                                              model->activeAlert.reset();
                                              model->changed();
                                          }
                                      }}});
    }
    // Waits while the host already has a popup. The model's flag stays raised in the meantime, so
    // the request is delayed until a later revision and not lost.
    if (m.showingCapabilityNotSupportedPopup && !capabilityPopupShown_ && !host->hasPopup()) {
        capabilityPopupShown_ = true;
        QPointer<HardwareModeView> self(this);
        // Given to the host separately from the popup. The popup's own callback only asks the host
        // to close, and this handler lowers the view's marker and the model's flag.
        auto lower = [self, weak] {
            if (self)
                self->capabilityPopupShown_ = false;
            if (auto model = weak.lock()) {
                model->showingCapabilityNotSupportedPopup = false;
                model->changed();
            }
        };
        QPointer<PresentationHost> hostRef(host);
        host->showPopupLayer(new CapabilityNotSupportedPopup(CapabilityPopupContent::Feature::hardwareLimiter,
                                 [hostRef] {
                                     if (hostRef)
                                         hostRef->closePopup();
                                 }),
            lower);
    }
    // Tested after the capability popup, so that one goes first when both are asked for, and this
    // one waits if the host then reports a popup.
    if (m.showingSmartModeInfoPopup && !smartInfoShown_ && !host->hasPopup()) {
        smartInfoShown_ = true;
        QPointer<HardwareModeView> self(this);
        auto lower = [self, weak] {
            if (self)
                self->smartInfoShown_ = false;
            if (auto model = weak.lock()) {
                model->showingSmartModeInfoPopup = false;
                model->changed();
            }
        };
        QPointer<PresentationHost> hostRef(host);
        host->showPopup(new SmartModeInfoPopup([hostRef] {
            if (hostRef)
                hostRef->closePopup();
        }),
            lower);
    }
    // Pointers to members let one loop serve four sheets, and their order is the priority. If the
    // threshold and retry flags are both up, the threshold sheet opens first.
    for (bool HardwareModeViewModel::*flag :
        {&HardwareModeViewModel::showingSetPowerThresholdSheet, &HardwareModeViewModel::showingSetRedeliveryTimeSheet,
            &HardwareModeViewModel::showingSetSmartModeSheet, &HardwareModeViewModel::showingSetPowerInjectionSheet}) {
        // The test of sheet_ is repeated for each flag, since presentSheet() sets it; a second
        // raised flag in the same pass therefore has to wait.
        if (m.*flag && !sheet_)
            presentSheet(flag);
    }
}

// Call it only after present() has found a host, because the host is used here without a test. The
// flag selects the texts, the range and the actions, and it is also the one lowered when the sheet
// closes.
void HardwareModeView::presentSheet(bool HardwareModeViewModel::*flag)
{
    PresentationHost* host = PresentationHost::of(this);
    HardwareModeViewModel& m = *model_;
    const std::weak_ptr<HardwareModeViewModel> weak = model_;
    // The sheet needs its dismiss action before the dialog exists, so the action shares a holder
    // that is filled after showSheet() returns. Until then, or once the dialog has been deleted,
    // dismissing does nothing.
    auto dialogHolder = std::make_shared<QPointer<QDialog>>();
    auto dismiss = [dialogHolder] {
        if (*dialogHolder)
            (*dialogHolder)->close();
    };
    auto op = [weak](void (HardwareModeViewModel::*call)()) {
        return [weak, call] {
            if (auto model = weak.lock())
                ((*model).*call)();
        };
    };
    // Makes a getter and a setter for one float field of the model, unpacked as get and set in the
    // branches below. With the model gone the getter gives 0 and the setter drops the value.
    auto bind = [weak](float HardwareModeViewModel::*field) {
        return std::pair<std::function<float()>, std::function<void(float)>> {[weak, field] {
                                                                                  auto model = weak.lock();
                                                                                  return model ? (*model).*field : 0.0f;
                                                                              },
            [weak, field](float v) {
                if (auto model = weak.lock())
                    (*model).*field = v;
            }};
    };
    PowerSettingSheet::Texts texts;
    PowerSettingSheetModel::Config config;
    std::function<void()> commit;
    std::function<void()> secondary;
    if (flag == &HardwareModeViewModel::showingSetPowerThresholdSheet) {
        texts = {QStringLiteral("Cutoff Threshold"),
            QStringLiteral(
                "This is the power value that the physical Voltaro device will cut off at when not connected "
                "to the app. You can use it to manage the charging process of any device or battery not "
                "running the Voltaro app."),
            std::nullopt};
        // The slider works on a temporary field, so moving it changes no setting by itself.
        // Applying the value is left to the commit action, and the other three sheets follow the
        // same pattern.
        auto [get, set] = bind(&HardwareModeViewModel::tempPowerThresholdSliderValue);
        config = {QStringLiteral("slider.horizontal.3"), get, set, 0, 1500, 1, QStringLiteral("%.2fW"), 100.0f, {}};
        commit = op(&HardwareModeViewModel::commitPowerThreshold);
    } else if (flag == &HardwareModeViewModel::showingSetRedeliveryTimeSheet) {
        texts = {QStringLiteral("Retry Time"),
            QStringLiteral("The Hardware Limiter function makes charging stop when power goes below the set threshold. "
                           "This option sets the time delay between power re-assessments. It is useful to maintain the "
                           "battery state of charge at a relatively steady level."),
            std::nullopt};
        auto [get, set] = bind(&HardwareModeViewModel::tempRemeasureTimeSliderValue);
        // The upper limit is read once, when the sheet opens, and stays fixed while it is shown.
        // The text is made from whole numbers, as the cast drops any fraction.
        config = {QStringLiteral("clock.fill"), get, set, 1, static_cast<float>(m.retryTimeUpperLimit()), 1, {}, {},
            [](float v) { return HardwareModeViewModel::hoursMinutesText(static_cast<long long>(v)); }};
        commit = op(&HardwareModeViewModel::commitRedeliveryTime);
    } else if (flag == &HardwareModeViewModel::showingSetSmartModeSheet) {
        texts = {QStringLiteral("Smart Mode"),
            QStringLiteral("Smart Mode automatically detects when to cut off charging based on a percentage drop in "
                           "power consumption. Set the percentage drop threshold (5-50%) that triggers the cutoff."),
            std::nullopt};
        auto [get, set] = bind(&HardwareModeViewModel::tempSmartModeSliderValue);
        // The range agrees with the 5-50% named in the text above. The value is cut to a whole
        // number, so 20 reads as "20% power drop".
        config = {QStringLiteral("brain.head.profile"), get, set, 5, 50, 1, {}, {},
            [](float v) { return QString::number(static_cast<int>(v)) + QStringLiteral("% power drop"); }};
        commit = op(&HardwareModeViewModel::commitSmartMode);
    } else {
        texts = {QStringLiteral("Power Injector"),
            QStringLiteral(
                "Injects a preset amount of energy into your battery. Most useful when you know the battery "
                "capacity and its state of charge. Only works when the app is disconnected. Set 0 to disable."),
            QStringLiteral("Reset Counter")};
        // This branch takes whatever flag the tests above did not match, so a fifth sheet needs a
        // test of its own before it; otherwise it would open as the Power Injector.
        auto [get, set] = bind(&HardwareModeViewModel::tempPowerInjectionSliderValue);
        config
            = {QStringLiteral("battery.100.bolt"), get, set, 0, 2000, 1, QStringLiteral("Limit: %.2fWh"), 100.0f, {}};
        commit = op(&HardwareModeViewModel::commitPowerInjection);
        // Only this sheet has a second action, paired with the "Reset Counter" text. The others
        // leave both empty, so text and action have to be set together.
        secondary = op(&HardwareModeViewModel::resetPowerAccumulator);
    }
    auto* sheet = new PowerSettingSheet(texts, config, commit, secondary, dismiss);
    QPointer<HardwareModeView> self(this);
    // Closing must lower the flag that opened the sheet; if it stayed raised, the next present()
    // would open the sheet again. Lowering comes before changed(), so whoever reacts to the change
    // sees the flag down.
    QDialog* dialog = host->showSheet(sheet, texts.title, [self, weak, flag] {
        if (auto model = weak.lock()) {
            (*model).*flag = false;
            model->changed();
        }
    });
    *dialogHolder = dialog;
    // While this is set, present() opens no other sheet, and the destructor uses it to remove a
    // sheet that is still open.
    sheet_ = dialog;
}

} // namespace voltaro
