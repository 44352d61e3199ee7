/*
 * Builds the settings screen as one scrolling list of sections and keeps it in step with the model
 * and the shared app state. The subscriptions, and a timer while the screen is shown, lead to
 * refresh(), which rebuilds the list when its shape has changed and then runs the refreshers that
 * the sections registered to write current values into their widgets. User input goes the other
 * way, from toggles, sliders and combo boxes into setters. Two headers turn presses into
 * long-press reports for the model and outlive rebuilds. Pages opened by name need a factory
 * registered beforehand.
 */
#include "ui/settings/settings_view.h"

#include "battery/data_passthrough_mode.h"
#include "common/analytics_consent.h"
#include "common/app_preferences.h"
#include "common/notification_names.h"
#include "common/site_address.h"
#include "fleet/fleet_summary.h"
#include "ota/firmware_update_badge.h"
#include "ota/firmware_update_text.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"
#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_choice.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/firmware_update_dot.h"
#include "ui/kit/glass_card.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "ui/settings/secret_settings_view.h"
#include "ui/settings/settings_slider.h"
#include "ui/settings/update_settings_block.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/presentation_host.h"
#include "updates/app_updater.h"
#include "voltaro_version.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <map>

namespace voltaro {

using namespace FleetWidgets;

namespace {

// The one registry of page factories, filled by registerCover() and read by openCover(). Being a
// function-local static, it is constructed on first use, so a registration that runs during static
// initialization of another source still finds a live map.
std::map<QString, SettingsView::CoverFactory>& covers()
{
    static std::map<QString, SettingsView::CoverFactory> factories;
    return factories;
}

// The same 22 pixel demi-bold that addSection() gives to plain section titles, so a hold header
// looks like the other headings. Change both together.
QFont headerFont()
{
    QFont f;
    f.setPixelSize(22);
    f.setWeight(QFont::DemiBold);
    return f;
}

// The card frame of the status cards: padded column on the glass in the card's tint.
GlassCard* statusCard(const QColor& tint, QWidget* parent, QVBoxLayout** column)
{
    // The caller gets two things back: the card as the result, to place in a layout, and its
    // column through the out parameter, to fill. The column is the card's own layout and goes away
    // with it, so it must not be kept longer than the card.
    auto* card = new GlassCard(16, tint, parent);
    *column = new QVBoxLayout(card);
    (*column)->setContentsMargins(20, 16, 20, 16);
    (*column)->setSpacing(8);
    return card;
}

// Returns a layout without a parent: the caller has to add it to another layout, which then owns
// it. The icon and the label belong to the given parent widget. The title takes the stretch, so
// the icon stays at its own width on the left.
QHBoxLayout* iconTitleRow(
    const QString& icon, const QString& color, const QString& title, int titleSize, QWidget* parent)
{
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(symbol(icon, 22, color, parent));
    row->addWidget(label(title, parent, titleSize, QFont::DemiBold), 1);
    return row;
}

} // namespace

// Names are exact, case-sensitive keys, the ones the sections pass to openCover(), such as "logs"
// and "support". Registering a name a second time replaces the earlier factory.
void SettingsView::registerCover(const QString& name, CoverFactory factory)
{
    covers()[name] = std::move(factory);
}

// ---- Hold header ----

SettingsHoldHeader::SettingsHoldHeader(SettingsModel& model, SettingsModel::HeldHeader which, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , which_(which)
    , label_(new QLabel(this))
{
    // Strong focus takes both Tab and a click. The header needs the focus to receive Space, and
    // losing it is what ends a hold in focusOutEvent().
    setFocusPolicy(Qt::StrongFocus);
    AccessibleControl::make(this, AccessibleControl::Kind::heading, {});
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(headerFont());
    // The label covers much of the header. Letting the mouse through it makes a press on the text
    // arrive in the header's own mouse handlers, with positions in the header's coordinates.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    AccessibleControl::makeDecoration(label_); // the header itself says it, without the emoji
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(label_);
    layout->addStretch();
    refresh();
}

// The text as it stands on screen at this moment, emoji included. sectionTitles() reads it, since
// the model can change the text between rebuilds.
QString SettingsHoldHeader::text() const
{
    return label_->text();
}

// Takes the text and the countdown state from the model. It runs from the constructor and then
// from the first refresher that rebuild() registers, so a countdown shows up with the next refresh
// of the screen.
void SettingsHoldHeader::refresh()
{
    label_->setText(model_.headerText(which_));
    QPalette pal = label_->palette();
    pal.setColor(
        QPalette::WindowText, model_.headerCountingDown() ? Palette::current().purple : Palette::current().label);
    label_->setPalette(pal);
    // The spoken name is derived from the visible text and written when it differs. Refreshes come
    // every few seconds while the screen is shown, and a name that stayed the same needs no new
    // write.
    const QString name = AccessibleControl::spoken(label_->text());
    if (accessibleName() != name)
        setAccessibleName(name);
}

// The single gate between input events and the model: mouse, Space and focus loss all come through
// here, and the model hears of changes of state, not of repeats. A release after the hold was
// already cancelled by movement, for example, finds pressing_ false and stops here.
void SettingsHoldHeader::press(bool pressing)
{
    if (pressing_ == pressing)
        return;
    // Set before the model is told. The model's answer can refresh or rebuild the screen and so
    // bring another event back into this header, which must then see the new state.
    pressing_ = pressing;
    model_.handleLongPressChange(pressing, which_);
}

// Other buttons go to the base class, which ignores the press and so lets it travel on to the
// parent. For the left button the position is kept as the origin that mouseMoveEvent() measures
// from.
void SettingsHoldHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    origin_ = event->position().toPoint();
    press(true);
}

void SettingsHoldHeader::mouseMoveEvent(QMouseEvent* event)
{
    // Tolerates a slightly unsteady hand: the horizontal and vertical distances from the origin
    // are added, and a sum above 10 pixels cancels the hold. 6 across and 4 down still holds, 6
    // across and 5 down does not. Moving back does not resume it; that takes a new press.
    if (pressing_ && (event->position().toPoint() - origin_).manhattanLength() > 10)
        press(false);
}

void SettingsHoldHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(false);
}

void SettingsHoldHeader::keyPressEvent(QKeyEvent* event)
{
    // A held key makes the system send repeated presses, on some platforms with releases between
    // them. Those are passed on to the base class, so one physical hold of Space counts as one
    // press from start to end.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        press(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsHoldHeader::keyReleaseEvent(QKeyEvent* event)
{
    // The auto-repeat test matters most here: a repeated release taken for a real one would end
    // the hold after the first repeat, long before the finger leaves the key.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        press(false);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// Once the focus is elsewhere, the release of Space is delivered there and not here. Ending the
// hold now keeps the model from waiting on a press that has no end. Without a running press the
// call does nothing.
void SettingsHoldHeader::focusOutEvent(QFocusEvent* event)
{
    press(false);
    QWidget::focusOutEvent(event);
}

// The label paints the text as a child widget, so this draws just the focus ring. It is inset by
// one pixel to keep the stroke inside the widget, where it is not clipped.
void SettingsHoldHeader::paintEvent(QPaintEvent*)
{
    if (!hasFocus())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 6);
}

// ---- The screen ----

SettingsView::SettingsView(SettingsModel::Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , model_(std::make_unique<SettingsModel>(std::move(hooks)))
{
    // No section is made in the constructor. It prepares the empty list, and refresh() fills it
    // the first time it finds that the current shape is not the one stored. The list has to exist
    // before the timer and the subscriptions below, since their callbacks work on it.
    setAccessibleName(QStringLiteral("Settings"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new ScreenHeader(
        ScreenHeader::settings(QStringLiteral("Configure device behavior and app preferences")), this));
    auto* scroll = new QScrollArea(this);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(20, 12, 20, 24);
    list_->setSpacing(6);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // The power input line refreshes by itself every 3 seconds.
    powerLineTimer_ = new QTimer(this);
    powerLineTimer_->setInterval(3000);
    connect(powerLineTimer_, &QTimer::timeout, this, [this] { refresh(); });

    // Five sources can change what the list shows: the model, the fleet link, the app preferences,
    // the analytics consent and the pending firmware version. None of them says what to redraw;
    // refresh() works that out from the state itself, so a surplus call does no harm.
    subscriptions_.push_back(model_->revision.subscribe([this](int) { refresh(); }));
    subscriptions_.push_back(FleetLinkState::shared().isLinked.subscribe([this](bool) { refresh(); }));
    subscriptions_.push_back(AppPreferencesManager::shared().preferences.subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(AnalyticsConsent::shared().isGranted.subscribe([this](bool) { refresh(); }));
    subscriptions_.push_back(
        FirmwareUpdateBadge::shared().pendingVersion.subscribe([this](const auto&) { refresh(); }));
}

// The callbacks capture this view and reach into model_ and the widgets. They are released here,
// in the destructor's body, while those members still exist, and not at whatever point the order
// of member destruction would bring.
SettingsView::~SettingsView()
{
    subscriptions_.clear();
}

// A spontaneous event comes from the window system, for example when a minimized window is
// restored. Those are left out, so the model's appear() and disappear() follow the app's own
// showing and hiding of the screen, and the timer runs between the two. Minimizing the window
// stops neither.
void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_->appear();
        powerLineTimer_->start();
    }
}

// Mirrors showEvent() with the same test, so that appear() and disappear() stay paired. A test
// changed in one of them must change in the other.
void SettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        model_->disappear();
        powerLineTimer_->stop();
    }
}

// The titles in list order. Plain titles are stored as text, while the two hold headers are stored
// as the markers "#support" and "#logs" and replaced here, because their text can change without a
// rebuild. rebuild() creates both headers before it stores a marker, so the pointers are set
// whenever a marker is found.
QStringList SettingsView::sectionTitles() const
{
    QStringList titles = titles_;
    for (auto& t : titles) {
        if (t == QLatin1String("#support"))
            t = supportHeader_->text();
        else if (t == QLatin1String("#logs"))
            t = logsHeader_->text();
    }
    return titles;
}

// Collects the facts that the sections use while they are being built: which cards exist, which
// texts are fixed, what starts out disabled. A new condition read during building belongs here
// too, or a change in it will not cause a rebuild. What a refresher can update in place does not
// need to be here.
SettingsView::Shape SettingsView::currentShape() const
{
    Shape s;
    s.loaded = model_->localSettings().has_value();
    s.linked = FleetLinkState::shared().isLinked.get();
    s.debug = model_->debugSectionUnlocked();
    s.secret = model_->secretSettingsUnlocked();
    s.soundAlarmMode = model_->soundAlarmModeActive();
    s.passthrough = model_->canUseDataPassthrough();
    s.halfPower = model_->showsHalfPowerCard();
    // The drop slider takes its upper bound at construction and has no setter for it, so a bound
    // going from, say, 5 to 10 has to build a new slider.
    s.dropBound = model_->maxAllowedDrop();
    return s;
}

// Safe to call at any rate because it works from state and not from events. The order matters: a
// rebuild replaces the refreshers, and the new widgets start with empty labels and unselected
// combo boxes, so the refreshers have to run after it.
void SettingsView::refresh()
{
    if (!list_)
        return;
    const Shape shape = currentShape();
    if (shape_ != shape)
        rebuild();
    for (const auto& r : refreshers_)
        r();
    if (model_->showingSecretSettings) {
        // The request is cleared before it is carried out, so another refresh in the meantime does
        // not open a second sheet. The zero timer lets the notification that led here finish
        // first, and with this view as its context it does not fire once the view is gone.
        model_->showingSecretSettings = false;
        QTimer::singleShot(0, this, [this] { presentSecretSettings(); });
    }
    presentPendingAlert();
}

// Shows a pending alert once although refresh() keeps finding it. With an alert pending at 0 s,
// that call puts it up and the calls at 3 s and 6 s return early. The latch is released by a
// refresh that finds nothing pending, and the next alert can be shown after that.
void SettingsView::presentPendingAlert()
{
    const auto alert = model_->pendingAlert();
    if (!alert) {
        alertShown_ = false;
        return;
    }
    // The exchange sets the latch and returns its former value in one step. It is set before the
    // host is called, so a refresh that happens while the alert is being put up already sees it.
    if (std::exchange(alertShown_, true))
        return;
    // The button's callback is handed to the host and may be run after this view is destroyed. The
    // guarded pointer is then null and the callback does nothing.
    QPointer<SettingsView> self(this);
    const auto ok = [self] {
        if (self)
            self->model_->dismissAlert();
    };
    // Without a host there is nobody to show the alert, so it is dismissed at once instead of
    // staying pending in the model.
    if (auto* host = PresentationHost::of(this))
        host->alert(alert->title, alert->message, {{QStringLiteral("OK"), false, ok}});
    else
        ok();
}

// Appends heading, content and optional footer to the list. Without a header it makes one from the
// title and records that title. With a header the title is not used, and the caller has to record
// its marker in titles_ itself. The widgets are created under the view, but adding them to the
// list moves them under the scrolled content.
void SettingsView::addSection(const QString& title, QWidget* header, QWidget* content, const QString& footer)
{
    if (!header) {
        auto* l = label(title, this, 22, QFont::DemiBold);
        AccessibleControl::makeHeading(l);
        header = l;
        titles_.append(title);
    }
    // 14 pixels above set the section off from the one before it, and 2 below keep the heading
    // close to its own content.
    header->setContentsMargins(0, 14, 0, 2);
    list_->addWidget(header);
    list_->addWidget(content);
    if (!footer.isEmpty())
        list_->addWidget(label(footer, this, 15, QFont::Normal, QStringLiteral("secondaryLabel")));
}

// Replaces the whole list except the two hold headers. The sections read shape_ while they are
// built, so it is stored first. That also lets a refresh that arrives during the rebuild find a
// matching shape, as long as the state has not changed again.
void SettingsView::rebuild()
{
    shape_ = currentShape();
    // The refreshers hold plain pointers to the widgets of the old list. They go before that list
    // is emptied, so none is left that could write to a widget which is no longer there.
    refreshers_.clear();
    titles_.clear();
    // The hold headers survive a rebuild: the list can change under a press (the debug section
    // appears when the support header unlocks it).
    for (auto* header : {static_cast<QWidget*>(supportHeader_), static_cast<QWidget*>(logsHeader_)})
        if (header)
            list_->removeWidget(header);
    clear(list_);
    if (!supportHeader_)
        supportHeader_ = new SettingsHoldHeader(*model_, SettingsModel::HeldHeader::support, this);
    if (!logsHeader_)
        logsHeader_ = new SettingsHoldHeader(*model_, SettingsModel::HeldHeader::logs, this);
    // Covers both headers, the logs header also while it is hidden, so its text is current at the
    // moment the debug section appears. The lambda reads the members rather than copies of them,
    // and both are set by now.
    refreshers_.push_back([this] {
        supportHeader_->refresh();
        logsHeader_->refresh();
    });

    addSection(QStringLiteral("☁️ Voltaro Fleet"), nullptr, fleetSection());
    addSection(QStringLiteral("Device Connection"), nullptr, deviceSection());
    addSection(QStringLiteral("Power Management"), nullptr, powerSection());
    addSection(QStringLiteral("⏰ Charging Scheduler"), nullptr, schedulerSection(),
        QStringLiteral("These settings fine-tune the scheduler timing behavior to prevent missed charging windows and "
                       "allow flexibility when schedules run late."));
    addSection(QStringLiteral("🎨 UI Appearance"), nullptr, appearanceSection(),
        QStringLiteral("Landscape mode resizes the window to a landscape layout when enabled."));
    addSection(QStringLiteral("🔋 Offline battery Protection"), nullptr, protectionSection(),
        QStringLiteral("The charge limit is controlled from the main screen when connected to Voltaro, or from Control "
                       "tab when charging manually. This setting only affects sound notifications."));
    logsHeader_->setVisible(shape_->debug);
    if (shape_->debug) {
        // addSection() records titles that it makes itself. For a ready-made header the marker is
        // added here, just before the section, so that titles_ keeps the order of the list.
        titles_.append(QStringLiteral("#logs"));
        addSection({}, logsHeader_, logsSection(),
            QStringLiteral("Each Voltaro connection creates a new log file that can be shared for troubleshooting. Old "
                           "logs are automatically cleaned up."));
    } else {
        // While the debug section is locked, the logs header still gets its place in the list, but
        // hidden. It then has the same parent as the other headings, and the next rebuild takes it
        // out in the same way whether it was visible or not.
        list_->addWidget(logsHeader_);
    }
    titles_.append(QStringLiteral("#support"));
    addSection({}, supportHeader_, supportSection());
    addSection(QStringLiteral("🛍️ Shop Voltaro"), nullptr, shopSection());
    addSection(QStringLiteral("🔒 Privacy"), nullptr, privacySection());
    addSection(QStringLiteral("🔄 Firmware update"), nullptr, firmwareSection());
    addSection(QStringLiteral("ℹ️ About Voltaro"), nullptr, aboutSection());
    list_->addStretch();
    // A header kept focused across the rebuild (the support header that unlocked the debug
    // section above it) moved down with the new section: it stays where the user can see it.
    // Brought into view again once the list has settled: the scroll area moves its content while
    // the new sections take their sizes.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) {
        // The focused widget is captured as a plain pointer. That holds for the direct call below,
        // and for the delayed one because the timer is tied to that same widget.
        const auto settle = [this, focus] {
            list_->activate();
            // Each layout that takes its size asks the one around it: a few rounds reach the area.
            for (int round = 0; round < 4; ++round)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            FocusNavigation::scrollIntoView(focus);
        };
        settle();
        // The focused widget is the timer's context, so if it is destroyed first, the call is
        // dropped. It sits inside this view, so the captured view is covered by the same rule. The
        // focus is tested again because the user may have moved on, and the list should not then
        // jump back.
        QTimer::singleShot(0, focus, [focus, settle] {
            if (focus->hasFocus())
                settle();
        });
    }
}

// Everything here depends on the linked state alone. That state is part of the shape, so a change
// rebuilds the section and no refresher is needed.
QWidget* SettingsView::fleetSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    const bool linked = shape_->linked;
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(symbol(linked ? QStringLiteral("checkmark.icloud.fill") : QStringLiteral("icloud.fill"), 24,
        QStringLiteral("blue"), box));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(label(linked ? QStringLiteral("Linked to Voltaro Fleet") : QStringLiteral("Voltaro Fleet"), box,
        15, QFont::DemiBold));
    texts->addWidget(
        label(linked ? QStringLiteral("Monitor and control this device from ")
                    + SettingsTexts::dashboardAddressWithoutScheme() + QStringLiteral(".")
                     : QStringLiteral("Pair this device with your fleet dashboard to monitor and control it "
                                      "remotely."),
            box, 15, QFont::Normal, QStringLiteral("secondaryLabel")));
    row->addLayout(texts, 1);
    column->addLayout(row);
    auto* button
        = new UnifiedButton(linked ? QStringLiteral("Manage") : QStringLiteral("Pair Device"), QStringLiteral("qrcode"),
            Palette::current().blue, UnifiedButton::Style::primary, UnifiedButton::Size::medium, box);
    // Host and presenter are looked up at the click, not while building, since the view may be
    // built before it is placed in a host. If either is missing, the click does nothing. Pairing
    // and managing open the same presentation; just the button's caption differs.
    connect(button, &QAbstractButton::clicked, this, [this] {
        auto* host = PresentationHost::of(this);
        if (host && FleetPresenters::shared().presentPairing)
            FleetPresenters::shared().presentPairing(*host, {});
    });
    column->addWidget(button);
    return box;
}

// Two toggles with different rules. The device check depends on the settings being loaded, which
// is in the shape and so fixed at building. The LED toggle also needs a Bluetooth connection,
// which is not in the shape.
QWidget* SettingsView::deviceSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* check = new ToggleCard(QStringLiteral("questionmark.circle.fill"), QStringLiteral("Disable Device Check"),
        QStringLiteral("Skips the power-cycle check when this saved Voltaro is the only connection candidate."),
        Binding<bool> {[this] { return model_->disableDeviceCheck(); },
            [this](const bool& v) { model_->setDisableDeviceCheck(v); }},
        !shape_->loaded, Palette::current().blue, {}, box);
    column->addWidget(check);
    auto* dark = new ToggleCard(QStringLiteral("moon.fill"), QStringLiteral("Complete LED Darkness"),
        QStringLiteral("Turns off all LEDs on the Voltaro device, even during charging. Saved in Voltaro's memory."),
        Binding<bool> {
            [this] { return model_->completeDarkMode(); }, [this](const bool& v) { model_->setCompleteDarkMode(v); }},
        true, Palette::current().purple, {}, box);
    column->addWidget(dark);
    refreshers_.push_back([this, check, dark] {
        check->refresh();
        // The LED toggle starts out disabled and is enabled here once settings are loaded and the
        // device is connected. A connection that comes or goes thus changes the card in place,
        // without a rebuild.
        dark->setDisabled(!model_->localSettings() || !model_->bleConnected());
        dark->refresh();
    });
    return box;
}

// The cards differ with the shape: sound alarm mode replaces the drop slider by a notice, and the
// passthrough and half power controls exist just when the model allows them. Their refreshers are
// registered in the same branches that create the widgets, so no refresher refers to a control
// that was left out.
QWidget* SettingsView::powerSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const bool loaded = shape_->loaded;
    if (shape_->soundAlarmMode) {
        QVBoxLayout* inner = nullptr;
        auto* card = statusCard(Palette::current().orange, box, &inner);
        inner->addLayout(iconTitleRow(QStringLiteral("bell.badge.fill"), QStringLiteral("orange"),
            QStringLiteral("Sound Alarm Mode Active"), 15, card));
        inner->addWidget(
            label(QStringLiteral("The Allowed Charge Drop setting is managed automatically when sound alarm "
                                 "mode is active. Visit the Control tab to see advertising that helps support "
                                 "Voltaro development."),
                card, 15, QFont::Normal, QStringLiteral("secondaryLabel")));
        column->addWidget(card);
    } else {
        QVBoxLayout* inner = nullptr;
        auto* card = statusCard(Palette::current().blue, box, &inner);
        inner->setSpacing(12);
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        row->addWidget(symbol(QStringLiteral("drop.fill"), 24, QStringLiteral("blue"), card));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(4);
        texts->addWidget(label(QStringLiteral("Allowed Charge Drop"), card, 20, QFont::DemiBold));
        auto* current = label(QString(), card, 20, QFont::Normal, QStringLiteral("secondaryLabel"));
        texts->addWidget(current);
        row->addLayout(texts, 1);
        inner->addLayout(row);
        // The upper bound is kept at 1 or more. If the model allows no drop at all, 0 to 0 would
        // leave the slider without a range; this gives 0 to 1. A bound of 10 passes unchanged.
        auto* slider = new SettingsSlider([this] { return model_->allowedChargeDrop(); },
            [this](double v) { model_->setAllowedChargeDrop(v); }, 0, std::max(model_->maxAllowedDrop(), 1.0), 1,
            !loaded, card);
        slider->setAccessibleName(QStringLiteral("Allowed Charge Drop"));
        // Cuts off decimals just as the "Current" line does, so a screen reader and the visible
        // text name the same number: 5.0 gives "5%" in both.
        slider->setValueText(
            [](double percent) { return QString::number(static_cast<int>(percent)) + QStringLiteral("%"); });
        inner->addWidget(slider);
        inner->addWidget(
            label(QStringLiteral("Prevents your device from continuously turning charging on and off when the "
                                 "battery level fluctuates around the charge limit. A higher value saves "
                                 "battery wear."),
                card, 16, QFont::Normal, QStringLiteral("secondaryLabel")));
        // Dims the whole card until the settings are loaded, to go with the disabled slider. The
        // loaded state is part of the shape, so the value set here holds until the next rebuild.
        // The card takes ownership of the effect.
        auto* opacity = new QGraphicsOpacityEffect(card);
        opacity->setOpacity(loaded ? 1.0 : 0.6);
        card->setGraphicsEffect(opacity);
        column->addWidget(card);
        refreshers_.push_back([this, current, slider] {
            current->setText(QStringLiteral("Current: ")
                + QString::number(static_cast<int>(model_->allowedChargeDrop())) + QStringLiteral("%"));
            slider->refresh();
        });
    }
    auto* buffered = new ToggleCard(QStringLiteral("tortoise.fill"), QStringLiteral("Buffered discharge mode"),
        QStringLiteral("Keeps a low-power 5 V supply available over USB-C while charging is paused at your limit. "
                       "If the link to the dongle is lost during such a pause, the dongle stays at 5 V (at most "
                       "7.5 W), and a laptop that draws more runs down on its charger."),
        Binding<bool> {[this] { return model_->bufferedDischargeWhilePaused(); },
            [this](const bool& v) { model_->setBufferedDischargeWhilePaused(v); }},
        !loaded, Palette::current().green, {}, box);
    column->addWidget(buffered);
    auto* powerLine = label(QString(), box, 13, QFont::Normal, QStringLiteral("secondaryLabel"));
    auto* advice = label(QString(), box, 13, QFont::Normal, QStringLiteral("orange"));
    column->addWidget(powerLine);
    column->addWidget(advice);
    // These two lines are what the 3 second timer is for: the power reading can change without a
    // signal to this view. The advice line is hidden when there is none, so that it leaves no gap
    // in the column.
    refreshers_.push_back([this, buffered, powerLine, advice] {
        buffered->refresh();
        powerLine->setText(model_->powerInputText());
        const auto text = model_->powerInputAdvice();
        advice->setVisible(text.has_value());
        advice->setText(text.value_or(QString()));
    });
    if (shape_->passthrough) {
        auto* row = new QHBoxLayout();
        auto* modesLabel = label(QStringLiteral("Data passthrough"), box, 15, QFont::DemiBold);
        row->addWidget(modesLabel, 1);
        auto* modes = new QComboBox(box);
        modes->addItem(QStringLiteral("Automatic"), static_cast<int>(DataPassthroughMode::automatic));
        modes->addItem(QStringLiteral("Always on"), static_cast<int>(DataPassthroughMode::alwaysOn));
        modes->addItem(QStringLiteral("Off"), static_cast<int>(DataPassthroughMode::off));
        modes->setEnabled(loaded);
        AccessibleChoice::nameByLabel(modes, modesLabel);
        // The activated signal comes from a choice made by the user and not from
        // setCurrentIndex(). The refresher can therefore set the selection without writing the
        // same value back into the model.
        connect(modes, &QComboBox::activated, this, [this, modes](int index) {
            model_->setDataPassthroughMode(static_cast<DataPassthroughMode>(modes->itemData(index).toInt()));
        });
        row->addWidget(modes);
        column->addLayout(row);
        refreshers_.push_back([modes] {
            // Keeps the box from announcing an index change for a value that merely catches up
            // with the stored mode. The entry is found by its integer data, so the order and the
            // captions of the entries can change freely.
            const QSignalBlocker block(modes);
            modes->setCurrentIndex(modes->findData(static_cast<int>(DataPassthrough::current())));
        });
    }
    if (shape_->halfPower) {
        // Starts out enabled without regard to the loaded state, unlike the toggles above: whether
        // the card exists at all is the model's decision and part of the shape.
        auto* half = new ToggleCard(QStringLiteral("bolt.fill"), QStringLiteral("Half Power mode only"),
            QStringLiteral(
                "Limits this Voltaro to Half Power while charging. Turn it off to restore the prior power mode."),
            Binding<bool> {[this] { return model_->halfPowerModeOnly(); },
                [this](const bool& v) { model_->setHalfPowerModeOnly(v); }},
            false, Palette::current().orange, {}, box);
        column->addWidget(half);
        refreshers_.push_back([half] { half->refresh(); });
    }
    auto* stepRow = new QHBoxLayout();
    auto* stepLabel = label(QStringLiteral("Charge Limit Step"), box, 15, QFont::DemiBold);
    stepRow->addWidget(stepLabel, 1);
    // Ten entries from 1% to 10%, each with its plain number as data, so the caption is not parsed
    // back. A stored step of 5 selects the fifth entry, index 4. A step outside the range is not
    // found, which gives index -1 and leaves the box without a selection.
    auto* steps = new QComboBox(box);
    for (int n = 1; n <= 10; ++n)
        steps->addItem(QString::number(n) + QStringLiteral("%"), n);
    AccessibleChoice::nameByLabel(steps, stepLabel);
    steps->setToolTip(QStringLiteral("Sets the step size for the charge limit buttons and slider."));
    connect(steps, &QComboBox::activated, this,
        [this, steps](int index) { model_->setChargeLimitStep(steps->itemData(index).toInt()); });
    stepRow->addWidget(steps);
    column->addLayout(stepRow);
    refreshers_.push_back([this, steps] {
        const QSignalBlocker block(steps);
        steps->setCurrentIndex(steps->findData(model_->chargeLimitStep()));
    });
    return box;
}

// Builds one card for each row of the table below. The model keeps these values in seconds, and
// the slider works in seconds too; the divisor serves to show and speak them as minutes or hours.
QWidget* SettingsView::schedulerSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // Bounds and step are in seconds. The grace period runs from 0 to 7200 in steps of 300, shown
    // as 0 to 120 minutes in steps of 5. Base enforcement runs from 3600 to 86400, shown as 1 to
    // 24 hours. The texts are read as Latin-1, so characters outside that set do not belong in
    // this table.
    struct Card {
        SettingsModel::SchedulerField field;
        const char* icon;
        const char* label;
        double divisor;
        const char* unit;
        double lower, upper, step;
        const char* explanation;
    };
    static const Card cards[] = {
        {SettingsModel::SchedulerField::estimationBuffer, "clock.fill", "Estimation Buffer: ", 60, "m", 0, 1800, 60,
            "How many minutes earlier to start charging than estimated. Prevents late starts due to estimation "
            "errors."},
        {SettingsModel::SchedulerField::graceTime, "clock.arrow.circlepath", "Grace Period: ", 60, "m", 0, 7200, 300,
            "How long after the scheduled time to allow topup charging if target wasn't reached."},
        {SettingsModel::SchedulerField::baseEnforcementWindow, "hourglass", "Base Enforcement: ", 3600, "h", 3600,
            86400, 3600,
            "How long before a scheduled charge time to start enforcing the base level instead of manual limits. "
            "During "
            "this window, the device will charge to the schedule's base level to prepare for the upcoming scheduled "
            "session."},
    };
    const bool loaded = shape_->loaded;
    for (const auto& c : cards) {
        QVBoxLayout* inner = nullptr;
        auto* card = statusCard(Palette::current().purple, box, &inner);
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        row->addWidget(symbol(QString::fromLatin1(c.icon), 22, QStringLiteral("purple"), card));
        auto* title = label(QString(), card, 15, QFont::DemiBold);
        row->addWidget(title, 1);
        // Copied into a local so that the lambdas hold the value itself. They run long after this
        // loop, when its row variable no longer exists.
        const auto field = c.field;
        auto* slider = new SettingsSlider([this, field] { return model_->schedulerValue(field); },
            [this, field](double v) { model_->setSchedulerValue(field, v); }, c.lower, c.upper, c.step, !loaded, card);
        // A fixed width gives the three sliders equal tracks, and they do not shift when a title
        // beside them grows from "5m" to "10m".
        slider->setFixedWidth(160);
        // Drops the colon and the space that end the label in the table: "Grace Period: " becomes
        // "Grace Period".
        slider->setAccessibleName(QString::fromLatin1(c.label).chopped(2));
        const bool hours = QLatin1String(c.unit) == QLatin1String("h");
        const double per = c.divisor;
        // Makes the number a screen reader gets agree with the spoken text: 1800 seconds with a
        // unit of 60 read as 30, beside "30 minutes".
        slider->setReaderUnit(per);
        slider->setValueText([hours, per](double seconds) {
            // Rounds toward zero, as the title does, so the two agree on values off the step grid:
            // 90 seconds are 1.5 minutes and read as "1 minute". The singular is used for exactly
            // 1, so zero reads as "0 minutes".
            const auto n = static_cast<long long>(std::trunc(seconds / per));
            return QString::number(n)
                + (hours ? (n == 1 ? QStringLiteral(" hour") : QStringLiteral(" hours"))
                         : (n == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes")));
        });
        row->addWidget(slider);
        inner->addLayout(row);
        inner->addWidget(
            label(QString::fromLatin1(c.explanation), card, 15, QFont::Normal, QStringLiteral("secondaryLabel")));
        auto* opacity = new QGraphicsOpacityEffect(card);
        opacity->setOpacity(loaded ? 1.0 : 0.6);
        card->setGraphicsEffect(opacity);
        column->addWidget(card);
        const QString prefix = QString::fromLatin1(c.label);
        const QString unit = QString::fromLatin1(c.unit);
        const double divisor = c.divisor;
        // The title carries the value, so it starts empty and is written here: 5400 seconds for
        // the grace period give "Grace Period: 90m". Prefix, unit and divisor are captured as
        // copies and do not depend on the loop.
        refreshers_.push_back([this, title, slider, field, prefix, unit, divisor] {
            title->setText(prefix
                + QString::number(static_cast<long long>(std::trunc(model_->schedulerValue(field) / divisor))) + unit);
            slider->refresh();
        });
    }
    return box;
}

// These settings live in the shared app preferences and not in the device settings, so the
// controls work before those are loaded. A change made elsewhere comes back through the
// preferences subscription and the refresher at the end.
QWidget* SettingsView::appearanceSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout();
    auto* pickerLabel = label(QStringLiteral("Appearance"), box, 15, QFont::DemiBold);
    row->addWidget(pickerLabel, 1);
    auto* picker = new QComboBox(box);
    picker->addItem(QStringLiteral("System"), static_cast<int>(DesktopAppearance::system));
    picker->addItem(QStringLiteral("Light"), static_cast<int>(DesktopAppearance::light));
    picker->addItem(QStringLiteral("Dark"), static_cast<int>(DesktopAppearance::dark));
    AccessibleChoice::nameByLabel(picker, pickerLabel);
    connect(picker, &QComboBox::activated, this, [picker](int index) {
        AppPreferencesManager::shared().setDesktopAppearance(
            static_cast<DesktopAppearance>(picker->itemData(index).toInt()));
    });
    row->addWidget(picker);
    column->addLayout(row);
    auto* landscape = new ToggleCard(QStringLiteral("rotate.right.fill"), QStringLiteral("Landscape Mode"),
        QStringLiteral(
            "Automatically resizes the window to landscape layout (16:10 aspect ratio). You can still resize "
            "the window manually afterward."),
        Binding<bool> {[] { return AppPreferencesManager::shared().preferences.get().landscapeModeEnabled; },
            [](const bool& v) { AppPreferencesManager::shared().setLandscapeMode(v, true); }},
        false, Palette::current().indigo, {}, box);
    column->addWidget(landscape);
    refreshers_.push_back([picker, landscape] {
        const QSignalBlocker block(picker);
        picker->setCurrentIndex(
            picker->findData(static_cast<int>(AppPreferencesManager::shared().preferences.get().appearance())));
        landscape->refresh();
    });
    return box;
}

// The toggle depends on the loaded state, while the three lines below it also follow the engine,
// the charge limit and the toggle itself. None of those is in the shape, so the refresher works
// out all three lines anew.
QWidget* SettingsView::protectionSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* alarm = new ToggleCard(QStringLiteral("bell.fill"), QStringLiteral("Sound Alarm When Target Reached"),
        QStringLiteral("This does not need a physical Voltaro device. It plays an alarm sound when your device reaches "
                       "the charge limit while charging. Uses the same target level as your Voltaro device settings."),
        Binding<bool> {[this] { return model_->soundAlarmWhenTargetReached(); },
            [this](const bool& v) { model_->setSoundAlarmWhenTargetReached(v); }},
        !shape_->loaded, Palette::current().orange, {}, box);
    column->addWidget(alarm);
    auto* status = label(QString(), box, 15, QFont::Medium);
    auto* target = label(QString(), box, 15, QFont::Normal, QStringLiteral("secondaryLabel"));
    auto* hint = label(QString(), box, 15, QFont::Normal, QStringLiteral("secondaryLabel"));
    // The left margin of 28 pixels sets the lines in under the toggle card, to show that they
    // belong to it.
    for (auto* l : {status, target, hint}) {
        l->setContentsMargins(28, 0, 0, 0);
        column->addWidget(l);
    }
    refreshers_.push_back([this, alarm, status, target, hint] {
        alarm->refresh();
        const auto& local = model_->localSettings();
        // Each label is shown or hidden once: hidden and shown again, it would lay the whole list
        // out anew on every refresh.
        const bool on = local && local->soundAlarmWhenTargetReached;
        status->setVisible(local.has_value());
        target->setVisible(local.has_value());
        hint->setVisible(on);
        // Without settings there is no charge limit to show. The labels have just been hidden, so
        // whatever text they still hold is out of sight.
        if (!local)
            return;
        const bool running = model_->engineRunning();
        // A running engine takes precedence over the alarm setting. With the engine running and
        // the alarm on, the line names automatic control; the setting decides between the two
        // manual texts just when the engine is stopped.
        status->setText(running ? QStringLiteral("Voltaro Mode: Automatic control active")
                : on            ? QStringLiteral("Manual Mode: Sound alarm active")
                                : QStringLiteral("Manual Mode: Sound alarm inactive"));
        QPalette pal = status->palette();
        pal.setColor(QPalette::WindowText, running ? Palette::current().green : Palette::current().label);
        status->setPalette(pal);
        // The alarm note is added when the alarm is on and the engine is not running. With a limit
        // of 80 that gives "Target Level: 80%" followed by the note, and with the engine running
        // the percentage alone, in keeping with the status line above.
        target->setText(QStringLiteral("Target Level: ") + QString::number(local->chargeLimit) + QStringLiteral("%")
            + (on && !running ? QStringLiteral("  • Alarm will sound at this level") : QString()));
        hint->setText(running
                ? QStringLiteral("To adjust target level, use the main screen controls.")
                : QStringLiteral("To adjust target level, go to Control tab and use the charge limit slider."));
    });
    return box;
}

// Built just when the debug section is unlocked. The button for the secret settings depends on a
// second unlock, which is also part of the shape, so it appears through a rebuild.
QWidget* SettingsView::logsSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    column->addLayout(
        iconTitleRow(QStringLiteral("doc.text.fill"), QStringLiteral("green"), QStringLiteral("Debug Logs"), 15, box));
    column->addWidget(label(QStringLiteral("View and share log files from Voltaro sessions"), box, 15, QFont::Normal,
        QStringLiteral("secondaryLabel")));
    auto* view = new UnifiedButton(QStringLiteral("View Logs"), QStringLiteral("folder.fill"), Palette::current().green,
        UnifiedButton::Style::primary, UnifiedButton::Size::medium, box);
    connect(
        view, &QAbstractButton::clicked, this, [this] { openCover(QStringLiteral("logs"), QStringLiteral("Logs")); });
    column->addWidget(view);
    if (shape_->secret) {
        auto* secret = new UnifiedButton(QStringLiteral("Secret Settings"), QStringLiteral("gearshape.2.fill"),
            Palette::current().purple, UnifiedButton::Style::primary, UnifiedButton::Size::medium, box);
        connect(secret, &QAbstractButton::clicked, this, [this] { presentSecretSettings(); });
        column->addWidget(secret);
    }
    return box;
}

// The content under the support hold header. It is the same in all states, so it registers no
// refresher.
QWidget* SettingsView::supportSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);
    column->addWidget(label(QStringLiteral("Need help?"), box, 15));
    auto* contact = new UnifiedButton(QStringLiteral("Contact Voltaro Support"), QStringLiteral("envelope.fill"),
        Palette::current().blue, UnifiedButton::Style::primary, UnifiedButton::Size::medium, box);
    connect(contact, &QAbstractButton::clicked, this,
        [this] { openCover(QStringLiteral("support"), QStringLiteral("Contact Support")); });
    column->addWidget(contact);
    return box;
}

QWidget* SettingsView::shopSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(12);
    column->addLayout(iconTitleRow(
        QStringLiteral("sparkles"), QStringLiteral("purple"), QStringLiteral("Discover Voltaro Products"), 15, box));
    column->addWidget(label(QStringLiteral("Explore our full range of battery-saving devices"), box, 15, QFont::Normal,
        QStringLiteral("secondaryLabel")));
    auto* browse = new UnifiedButton(QStringLiteral("Browse Products & Features"), QStringLiteral("cart.fill"),
        Palette::current().blue, UnifiedButton::Style::primary, UnifiedButton::Size::medium, box);
    // The click posts an app-wide notification and leaves the launch screen to whoever observes
    // it, so this view needs no link to that screen.
    connect(browse, &QAbstractButton::clicked, this,
        [] { NotificationCenter::shared().post(Notifications::showLaunchScreen); });
    column->addWidget(browse);
    return box;
}

// Consent is read from and written to the shared consent object, without the model, so the switch
// is usable before the device settings are loaded. The refresher picks up a change that was made
// somewhere else.
QWidget* SettingsView::privacySection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* consent = new ToggleCard(QStringLiteral("chart.bar.doc.horizontal"), AnalyticsConsent::switchTitle,
        AnalyticsConsent::summary,
        Binding<bool> {[] { return AnalyticsConsent::shared().isGranted.get(); },
            [](const bool& v) { AnalyticsConsent::shared().setGranted(v); }},
        false, Palette::current().blue, {}, box);
    column->addWidget(consent);
    for (const auto& paragraph : AnalyticsConsent::privacyParagraphs())
        column->addWidget(label(paragraph, box, 15, QFont::Normal, QStringLiteral("secondaryLabel")));
    refreshers_.push_back([consent] { consent->refresh(); });
    return box;
}

// The section's content is itself a button, so the whole row can be clicked. It has no text of its
// own, which is why the accessible name is set by hand. The subtitle and its color follow the
// pending version through the refresher.
QWidget* SettingsView::firmwareSection()
{
    auto* row = new QPushButton(this);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(QStringLiteral("Firmware update"));
    // A push button measures itself by its own caption and icon, not by a layout placed inside it.
    // Without a minimum height the row could come out too low for its two lines of text.
    row->setMinimumHeight(64);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(12);
    auto* icon = symbol(QStringLiteral("arrow.down.circle.fill"), 26, QStringLiteral("blue"), row);
    new FirmwareUpdateDot(icon, FirmwareUpdateBadge::shared().pendingVersion, true,
        QCoreApplication::translate("Firmware update", "Update for your Voltaro"));
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* title = label(QStringLiteral("Firmware update"), row, 15, QFont::DemiBold);
    auto* subtitle = label(QString(), row, 15);
    // A click on either text is meant for the row, so both let the mouse through to the button
    // beneath.
    for (auto* l : {title, subtitle})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);
    layout->addWidget(symbol(QStringLiteral("chevron.right"), 13, QStringLiteral("secondaryLabel"), row));
    // The presenter is looked up at the click. If the current app context holds none, the click
    // has no effect.
    connect(row, &QPushButton::clicked, this, [] {
        if (auto* presenter = AppContext::current().find<FirmwareUpdatePresenter>())
            presenter->showFirmwareUpdate(false);
    });
    refreshers_.push_back([subtitle] {
        // One optional decides both text and color: with a version pending the line names it in
        // red, and without one it offers the check in the secondary color. Both are written on
        // each run, so the line also returns to its plain state once nothing is pending.
        const auto pending = FirmwareUpdateBadge::shared().pendingVersion.get();
        subtitle->setText(pending ? FirmwareUpdateText::readyToInstall(*pending)
                                  : QStringLiteral("Check for and install updates for your Voltaro"));
        QPalette pal = subtitle->palette();
        pal.setColor(QPalette::WindowText, pending ? Palette::current().red : Palette::current().secondaryLabel);
        subtitle->setPalette(pal);
    });
    return row;
}

QWidget* SettingsView::aboutSection()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(label(
        QStringLiteral("Voltaro is a hardware battery charge limiter for smartphones, tablets and laptops."), box, 15));
    auto* visit = new UnifiedButton(QStringLiteral("Visit ") + siteHostName(), QStringLiteral("safari"),
        Palette::current().blue, UnifiedButton::Style::ghost, UnifiedButton::Size::small, box);
    // A successful openUrl() means that the system took the address, not that a page was loaded.
    // The alert is for the case where it reports failure, and it too needs a host to appear in.
    connect(visit, &QAbstractButton::clicked, this, [this] {
        const QUrl url(siteBaseURL() + QLatin1Char('/'));
        if (!url.isValid() || QDesktopServices::openUrl(url))
            return;
        // Without a browser to take the link, the click would do nothing at all: the address is
        // given instead, to open by hand.
        if (auto* host = PresentationHost::of(this))
            host->alert(QStringLiteral("No Browser Opened"),
                QStringLiteral("No web browser answered on this computer. The site is at %1.").arg(siteHostName()),
                {{QStringLiteral("OK"), false, {}}});
    });
    column->addWidget(visit, 0, Qt::AlignLeft);
    column->addWidget(new UpdateSettingsBlock(AppUpdater::shared(), box));
    // The build number is the version's last part (a wire value for the update and analytics
    // clients): beside the version it says nothing more.
    auto* version = label(SettingsTexts::versionLine(QStringLiteral(VOLTARO_VERSION), std::nullopt), box, 15,
        QFont::Normal, QStringLiteral("secondaryLabel"));
    version->setAlignment(Qt::AlignCenter);
    column->addWidget(version);
    return box;
}

// Opens a registered page over the current screen. A name nobody registered does nothing, so the
// buttons can exist before their pages do. Names must match the keys given to registerCover()
// exactly.
void SettingsView::openCover(const QString& name, const QString& title)
{
    auto* host = PresentationHost::of(this);
    const auto it = covers().find(name);
    // Both checks come before the factory runs. The page is created without a parent, so making
    // one with no host to hand it to would leave it without an owner.
    if (!host || it == covers().end())
        return;
    // A factory may decline by returning null, and then nothing is pushed.
    if (QWidget* page = it->second(nullptr))
        host->pushCover(page, title);
}

// Reached in two ways: from the button in the logs section, and from refresh() when the model asks
// for it. The host is checked before the panel is made, because the panel has no parent until the
// host takes it.
void SettingsView::presentSecretSettings()
{
    auto* host = PresentationHost::of(this);
    if (!host)
        return;
    auto* panel = new SecretSettingsView();
    QPointer<SettingsView> self(this);
    // The callback refreshes this screen, since the secret settings can change what it shows. The
    // guarded pointer covers the case where the sheet outlives this view.
    auto* dialog = host->showSheet(panel, QStringLiteral("Secret Settings"), [self] {
        if (self)
            self->refresh();
    });
    dialog->resize(480, 720);
}

} // namespace voltaro
