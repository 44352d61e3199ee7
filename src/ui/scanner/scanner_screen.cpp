/*
 * Draws the scanner screen by throwing the whole body away and building a new one from the model's
 * present state. A model or theme change queues one rebuild on the main queue; rebuild() then
 * picks the wide, picking or status arrangement, whose builders put together the status, device
 * and action parts. Buttons and cards call back into the model, and a change there starts the
 * round again. The widgets of a body last only until the next rebuild, so what must survive one,
 * such as the focus, the open popups and which devices had not failed, is kept outside it.
 */
#include "ui/scanner/scanner_screen.h"

#include "platform/runtime/main_queue.h"
#include "ui/kit/disabled_focus.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/palette.h"
#include "ui/kit/screen_header.h"
#include "ui/kit/theme.h"
#include "ui/kit/unified_button.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/scanner/manual_connect_page.h"
#include "ui/scanner/scanner_parts.h"
#include "ui/scanner/scanner_status_style.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/presentation_host.h"

#include <QHBoxLayout>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace voltaro {

namespace {

// Takes ownership of the content, which is why the builders create it without a parent.
QScrollArea* scroller(QWidget* content, QWidget* parent, bool indicators)
{
    auto* area = new QScrollArea(parent);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(content);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar, content whose minimum width exceeds the viewport is cut off at the
    // side, so the builders' minimum widths have to stay within the window.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!indicators)
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // setWidget() switches the content's background fill on, so these two calls have to come after
    // it; a filled area would cover the backdrop that paintEvent() draws.
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return area;
}

// The object name is how placeFocus() finds the same control in the next body, so it must be
// unique within a body. The parent is also the connection's context: once it is destroyed, the
// action can no longer run.
UnifiedButton* button(const QString& name, const QString& title, const QString& icon, const QColor& color,
    UnifiedButton::Style style, UnifiedButton::Size size, QWidget* parent, std::function<void()> action)
{
    auto* b = new UnifiedButton(title, icon, color, style, size, parent);
    b->setObjectName(name);
    QObject::connect(b, &QAbstractButton::clicked, parent, [action = std::move(action)] { action(); });
    return b;
}

} // namespace

ScannerScreen::ScannerScreen(std::shared_ptr<ScannerServices> services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , model_(ScannerScreenModel::create(services_))
{
    setAccessibleName(QStringLiteral("Discover"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    header_ = new ScreenHeader(ScreenHeader::discover(QStringLiteral("Find and connect to your Voltaro device")), this);
    column_->addWidget(header_);
    modelSubscription_ = model_->changes.subscribe([this](const std::uint64_t&) {
        scheduleRebuild();
        presentIfRaised();
    });
    // The builders read the palette while they create widgets, so a new colour scheme needs new
    // widgets.
    themeSubscription_ = Theme::shared().resolved.subscribe([this](const ColorScheme&) { scheduleRebuild(); });
    rebuild();
}

// Queued rebuilds and close handlers hold the flag weakly. Setting it to false first makes them
// back out even if one runs while the members are being destroyed.
ScannerScreen::~ScannerScreen()
{
    *alive_ = false;
}

void ScannerScreen::setLayoutOverride(SizeClasses classes, double screenHeight)
{
    classesOverride_ = classes;
    heightOverride_ = screenHeight;
    header_->setSizeClasses(classes);
    rebuild();
}

void ScannerScreen::rebuildNow()
{
    rebuild();
}

bool ScannerScreen::isWideLayout() const
{
    const SizeClasses classes = classesOverride_ ? *classesOverride_ : SizeClasses::of(this);
    return classes.isRegularWidthCompactHeight();
}

double ScannerScreen::screenHeight() const
{
    if (heightOverride_ > 0)
        return heightOverride_;
    return window() ? window()->height() : height();
}

void ScannerScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->appear();
}

void ScannerScreen::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->disappear();
}

// The minimum is the width less 64, kept between 0 and 520: a width of 500 gives 436, 700 gives
// 520 and 40 gives 0. The status column sets the widget this works on.
void ScannerScreen::fitActionsToWidth()
{
    if (widthFollowingActions_)
        widthFollowingActions_->setMinimumWidth(std::min(520, std::max(0, width() - 64)));
}

void ScannerScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every width, not only a new layout: a minimum from a wider window would cut the actions.
    fitActionsToWidth();
    // Spacing and arrangement are fixed when the body is built, so crossing into another height
    // band or layout calls for a new one; other changes are left to the layouts.
    if (isWideLayout() != lastWide_ || ScannerScreenModel::heightBandScale(screenHeight()) != lastBand_)
        scheduleRebuild();
}

void ScannerScreen::paintEvent(QPaintEvent*)
{
    // The backdrop: a soft diagonal wash and four faint dots in the state's tints.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto [firstName, secondName] = ScannerStatusStyle::backgroundTints(model_->currentState());
    const QColor first = scannerColor(firstName);
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, withOpacity(first, 0.1));
    wash.setColorAt(0.5, withOpacity(scannerColor(secondName), 0.05));
    wash.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), wash);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(first, 0.08));
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 4; ++i) {
        // The upper bound is excluded, so a diameter is 6 to 10 pixels and a centre lies at most
        // 150 pixels beside and 300 above or below the middle. The values are drawn anew on each
        // paint.
        const qreal d = random->bounded(6, 11);
        const QPointF c(width() / 2.0 + random->bounded(-150, 151), height() / 2.0 + random->bounded(-300, 301));
        p.drawEllipse(c, d / 2, d / 2);
    }
}

// Several changes in a row lead to one rebuild: the first sets the mark and posts, the others
// return. Posting also lets a click handler finish before the body that holds its button is
// replaced.
void ScannerScreen::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive] {
        // A direct rebuild in the meantime has cleared the mark, and the queued one then has
        // nothing left to do.
        if (auto a = alive.lock(); a && *a && rebuildPending_)
            rebuild();
    });
}

// Brings the model's two requests to the screen. A request can stay raised while its page or sheet
// is open and further changes arrive, so manualShown_ and knownShown_ keep a second one from being
// opened.
void ScannerScreen::presentIfRaised()
{
    auto* host = PresentationHost::of(this);
    if (model_->showManualPopup() && !manualShown_ && host) {
        manualShown_ = true;
        std::weak_ptr<bool> alive = alive_;
        auto* page = new ManualConnectPage(services_, [host] { host->popCover(); });
        // Both marks have to be lowered on closing: manualShown_ left set would block the next
        // opening, and the model's flag left raised would push the page again at its next change.
        // The page may close after the screen is gone, hence the check.
        page->setOnClosed([this, alive] {
            if (auto a = alive.lock(); a && *a) {
                manualShown_ = false;
                model_->closeManualConnection();
            }
        });
        host->pushCover(page, QString()); // the page carries its own title
    } else if (model_->showManualPopup() && !host) {
        model_->closeManualConnection(); // nowhere to show it
    }
    if (model_->showKnownDevicesManagement() && !knownShown_ && host) {
        knownShown_ = true;
        std::weak_ptr<bool> alive = alive_;
        host->showSheet(new KnownDevicesView(), QStringLiteral("Known Devices"), [this, alive] {
            if (auto a = alive.lock(); a && *a) {
                knownShown_ = false;
                model_->closeKnownDevices();
            }
        });
    } else if (model_->showKnownDevicesManagement() && !host) {
        model_->closeKnownDevices();
    }
}

// Replaces the whole body. The old focus is noted while the old widgets still stand, the builders
// then fill actionPlaces_ afresh, and the focus is placed near the end, when the new body has been
// shown.
void ScannerScreen::rebuild()
{
    rebuildPending_ = false;
    // Keep the keyboard focus on the same control across the redraw. Only where the focus is (or
    // comes back to with the window): the screen's own last focus may be long gone (to the tab
    // bar), and taking it back into a screen that is going would leave nothing focused.
    bool focusHere = false;
    // True if the focus was in one of the places that hold the actions; placeFocus() may then move
    // it to the button that took over. It must be worked out before actionPlaces_ is cleared.
    bool focusInActions = false;
    QString focusName;
    if (QWidget* f = window()->focusWidget(); f && body_ && body_->isAncestorOf(f)) {
        focusHere = true;
        focusName = f->objectName();
        focusInActions = std::any_of(actionPlaces_.begin(), actionPlaces_.end(),
            [f](const QPointer<QWidget>& place) { return place && (place == f || place->isAncestorOf(f)); });
        // Let go here rather than let the hidden body pass the focus down the chain, where it
        // may land on a control that acts ("Disconnect").
        f->clearFocus();
    }

    lastWide_ = isWideLayout();
    lastBand_ = ScannerScreenModel::heightBandScale(screenHeight());
    if (body_) {
        // Taken out of the tree at once; deleted later, since a control inside it may be the one
        // whose handler led here.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    actionPlaces_.clear();
    switch (model_->arrangement(lastWide_)) {
    case ScannerScreenModel::Arrangement::wide:
        body_ = buildWide(this);
        break;
    case ScannerScreenModel::Arrangement::picking:
        body_ = buildPicking(this);
        break;
    case ScannerScreenModel::Arrangement::status:
        body_ = buildStatusColumn(this);
        break;
    }
    column_->addWidget(body_, 1);
    // A child added to a parent that is already visible stays hidden until it is shown, and
    // placeFocus() accepts visible controls only.
    body_->show();

    // Recorded after the cards are built, so deviceRow() compares with the previous body. A device
    // that is in the set after one rebuild and has failed by the next gets collapsed set in that
    // next one; the rebuild after it finds the device missing from the set and leaves the flag
    // false.
    QSet<QUuid> unfailed;
    for (const auto& d : model_->discoveredDevices())
        if (!model_->failedDeviceIDs().contains(d.id))
            unfailed.insert(d.id);
    shownUnfailed_ = unfailed;

    if (focusHere)
        placeFocus(focusName, focusInActions);
    update();
}

// Tries in turn the control of the same name, the first acceptable one among the action places,
// the first harmless one in reading order and at last the chosen tab. A control must be visible
// and enabled to be taken. With no tab view above the screen, the focus stays cleared.
void ScannerScreen::placeFocus(const QString& name, bool inActions)
{
    const auto usable = [](QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
    // A control without an object name cannot be told from its neighbours, and a search with a
    // null name takes any child, so no lookup is made for it.
    QWidget* again = name.isEmpty() ? nullptr : body_->findChild<QWidget*>(name);
    // A button replaced by another (Start Scanning by Cancel, Disconnect by Start Scanning): the
    // one in its place, unless that one deletes or disconnects.
    if (!usable(again) && inActions) {
        again = nullptr;
        for (const QPointer<QWidget>& place : actionPlaces_) {
            if (!place)
                continue;
            // A place is either a box of buttons or, as in buildPicking(), the button itself; a
            // box takes no Tab focus, so its first stop is searched for.
            QWidget* first
                = (place->focusPolicy() & Qt::TabFocus) ? place.data() : FocusNavigation::firstTabStop(place);
            if (usable(first) && !KeyboardActions::isDestructive(first)) {
                again = first;
                break;
            }
        }
    }
    // Else a control that only opens something, else the chosen tab: never one that acts.
    if (!usable(again)) {
        again = nullptr;
        for (QWidget* w : FocusNavigation::readingOrder(body_))
            if (usable(w) && DisabledFocus::isHarmless(w)) {
                again = w;
                break;
            }
    }
    if (usable(again)) {
        again->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (QWidget* p = parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<MainTabView*>(p)) {
            tabs->focusSelectedTab();
            return;
        }
}

QWidget* ScannerScreen::statusSection(QWidget* parent)
{
    const bool connected = model_->currentState() == ScannerState::connected;
    const std::optional<QString> icon
        = connected ? std::optional<QString>(model_->connectedDeviceIconName()) : std::nullopt;
    return new StatusSection(model_->currentState(), model_->currentStatusTitle(), model_->currentStatusSubtitle(),
        icon, ScannerStatusStyle::isShortScreen(screenHeight()), parent);
}

QWidget* ScannerScreen::deviceRow(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(15);
    const Palette& pal = Palette::current();
    const bool marked = model_->manuallyConnectingDeviceID().has_value();
    auto* heading = plainLabel(marked ? QStringLiteral("Connecting...") : QStringLiteral("Discovered Devices"), 22,
        QFont::Bold, marked ? pal.cyan : pal.label, box);
    heading->setObjectName(QStringLiteral("devicesHeading"));
    col->addWidget(heading);
    auto* cards = new QHBoxLayout();
    cards->setSpacing(12);
    cards->addStretch(1);
    for (const auto& d : model_->visibleDevices()) {
        DeviceCard::Flags flags;
        // An empty optional never equals an identifier, so no card is marked while nothing is
        // being tested.
        flags.isTesting = model_->testingDeviceID() == d.id;
        flags.isFailed = model_->failedDeviceIDs().contains(d.id);
        flags.isConfirmed = model_->confirmedDeviceIDs().contains(d.id);
        flags.isManuallyConnecting = model_->manuallyConnectingDeviceID() == d.id;
        flags.collapsed = flags.isFailed && shownUnfailed_.contains(d.id);
        auto* card = new DeviceCard(d, model_->displayName(d), services_->deviceIconName(d.id), flags, box);
        // Named by identifier, so the focus returns to the same dongle even if the cards change
        // order or share a name.
        card->setObjectName(QStringLiteral("card-") + d.id.toString(QUuid::WithoutBraces));
        // The replaced body is detached and deleted later and so can outlive the screen; the
        // handler therefore holds the model weakly and does not touch the screen.
        const std::weak_ptr<ScannerScreenModel> weak = model_;
        connect(card, &QAbstractButton::clicked, box, [weak, d] {
            if (auto m = weak.lock())
                m->handleCardTap(d);
        });
        cards->addWidget(card);
    }
    cards->addStretch(1);
    col->addLayout(cards);
    return box;
}

QWidget* ScannerScreen::failedPanel(QWidget* parent)
{
    const Palette& pal = Palette::current();
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 16, 0, 0);
    col->setSpacing(16);
    auto* text = plainLabel(
        QStringLiteral("Connection failed. Try another device or rescan."), 15, QFont::Normal, pal.secondaryLabel, box);
    text->setContentsMargins(20, 0, 20, 0);
    col->addWidget(text);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(16);
    const std::weak_ptr<ScannerScreenModel> weak = model_;
    buttons->addWidget(
        button(QStringLiteral("failedRescan"), QStringLiteral("Rescan"), QStringLiteral("arrow.clockwise.circle.fill"),
            pal.blue, UnifiedButton::Style::primary, UnifiedButton::Size::medium, box, [weak] {
                if (auto m = weak.lock())
                    m->start();
            }));
    buttons->addWidget(button(QStringLiteral("failedCancel"), QStringLiteral("Cancel"), QStringLiteral("xmark.circle"),
        pal.gray, UnifiedButton::Style::ghost, UnifiedButton::Size::medium, box, [weak] {
            if (auto m = weak.lock())
                m->cancelAndClear();
        }));
    col->addLayout(buttons);
    // Follows the window between 280 and 520: a width of 400 gives 368, 300 gives 280 and 800
    // gives 520.
    box->setFixedWidth(std::clamp(width() - 32, 280, 520));
    box->setMinimumHeight(box->sizeHint().height());
    // The device area is built before the action area, so this panel comes first when placeFocus()
    // looks for a button to take over.
    actionPlaces_.append(box);
    return box;
}

QWidget* ScannerScreen::noDevicesPanel(QWidget* parent)
{
    const Palette& pal = Palette::current();
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 40, 0, 40);
    col->setSpacing(16);
    col->addWidget(plainLabel(QStringLiteral("No devices found"), 17, QFont::DemiBold, pal.secondaryLabel, box));
    col->addWidget(plainLabel(
        QStringLiteral("Try scanning again or use manual connection"), 15, QFont::Normal, pal.secondaryLabel, box));
    return box;
}

QWidget* ScannerScreen::deviceArea(QWidget* parent)
{
    switch (model_->deviceArea()) {
    case ScannerScreenModel::DeviceArea::cards: {
        auto* box = new QWidget(parent);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addWidget(deviceRow(box));
        if (model_->showsFailedPanel())
            col->addWidget(failedPanel(box), 0, Qt::AlignHCenter);
        return box;
    }
    case ScannerScreenModel::DeviceArea::noDevicesPanel:
        return noDevicesPanel(parent);
    case ScannerScreenModel::DeviceArea::nothing:
        break;
    }
    return nullptr;
}

// Never null, even without actions, because the builders set margins on the result right away.
QWidget* ScannerScreen::actionArea(QWidget* parent)
{
    const Palette& pal = Palette::current();
    const std::weak_ptr<ScannerScreenModel> weak = model_;
    auto act = [weak](void (ScannerScreenModel::*fn)()) {
        return [weak, fn] {
            if (auto m = weak.lock())
                ((*m).*fn)();
        };
    };
    auto* box = new QWidget(parent);
    actionPlaces_.append(box);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    switch (model_->actionArea()) {
    case ScannerScreenModel::ActionArea::disconnect:
        col->addWidget(button(QStringLiteral("disconnect"), QStringLiteral("Disconnect"),
            QStringLiteral("xmark.circle.fill"), pal.red, UnifiedButton::Style::destructive, UnifiedButton::Size::large,
            box, act(&ScannerScreenModel::disconnect)));
        break;
    case ScannerScreenModel::ActionArea::cancel:
        col->addWidget(button(QStringLiteral("cancel"), QStringLiteral("Cancel"), QStringLiteral("stop.circle.fill"),
            pal.orange, UnifiedButton::Style::secondary, UnifiedButton::Size::large, box,
            act(&ScannerScreenModel::cancelFlow)));
        break;
    case ScannerScreenModel::ActionArea::idleButtons:
        col->addWidget(button(QStringLiteral("start"), model_->startButtonTitle(),
            QStringLiteral("magnifyingglass.circle.fill"), pal.blue, UnifiedButton::Style::primary,
            UnifiedButton::Size::large, box, act(&ScannerScreenModel::start)));
        col->addWidget(button(QStringLiteral("offline"), QStringLiteral("Try Offline Mode"),
            QStringLiteral("wifi.slash"), pal.purple, UnifiedButton::Style::secondary, UnifiedButton::Size::medium, box,
            act(&ScannerScreenModel::tryOfflineMode)));
        // These two only open a page or a sheet.
        for (QWidget* opener : {
                 static_cast<QWidget*>(button(QStringLiteral("manual"), QStringLiteral("Manual Connection"), QString(),
                     pal.orange, UnifiedButton::Style::ghost, UnifiedButton::Size::medium, box,
                     act(&ScannerScreenModel::openManualConnection))),
                 static_cast<QWidget*>(button(QStringLiteral("known"), QStringLiteral("Manage Known Devices"),
                     QStringLiteral("list.bullet.circle"), pal.gray, UnifiedButton::Style::ghost,
                     UnifiedButton::Size::medium, box, act(&ScannerScreenModel::openKnownDevices))),
             }) {
            DisabledFocus::markHarmless(opener);
            col->addWidget(opener);
        }
        break;
    case ScannerScreenModel::ActionArea::none:
        // Hidden explicitly, so showing the body later does not bring it back, and placeFocus()
        // passes over it as not visible.
        box->hide();
        break;
    }
    return box;
}

QWidget* ScannerScreen::buildStatusColumn(QWidget* parent)
{
    // Scales the top margin and the spacing, which are then cut to whole pixels: a factor of 0.5
    // would give 8 and 15.
    const double band = ScannerScreenModel::heightBandScale(screenHeight());
    auto* content = new QWidget();
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, static_cast<int>(16 * band), 16, 16);
    col->setSpacing(static_cast<int>(30 * band));
    col->addStretch(1);
    col->addWidget(statusSection(content));
    if (auto* area = deviceArea(content))
        col->addWidget(area);
    auto* actions = actionArea(content);
    actions->setContentsMargins(16, 0, 16, 0);
    actions->setMaximumWidth(520);
    col->addWidget(actions, 0, Qt::AlignHCenter);
    col->addStretch(1);
    widthFollowingActions_ = actions;
    // A rebuild need not be followed by a resize, so the new box gets its minimum here.
    fitActionsToWidth();
    return scroller(content, parent, true);
}

QWidget* ScannerScreen::buildPicking(QWidget* parent)
{
    const Palette& pal = Palette::current();
    auto* box = new QWidget();
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(16, 0, 16, 16);
    col->setSpacing(0);
    col->addStretch(1);
    // A sixth of the height, kept within 48 and 120: 600 gives 100, 240 gives 48 and 900 gives
    // 120.
    const int logoSize = std::clamp(static_cast<int>(screenHeight() / 6), 48, 120);
    auto* logo = iconLabel(QStringLiteral("voltaro-logo"), logoSize, withOpacity(pal.label, 0.8), box);
    col->addWidget(logo, 0, Qt::AlignHCenter);
    col->addSpacing(24);
    if (auto* area = deviceArea(box))
        col->addWidget(area);
    col->addSpacing(16);
    // While scanning, the title is a label that changes its own words between rebuilds; in other
    // states the model's title stands until the next one.
    if (model_->currentState() == ScannerState::scanning) {
        col->addWidget(new ScanningWordsLabel(box));
    } else {
        auto* title = plainLabel(model_->currentStatusTitle(), 22, QFont::DemiBold, pal.label, box);
        title->setObjectName(QStringLiteral("statusText"));
        col->addWidget(title);
    }
    col->addWidget(plainLabel(model_->currentStatusSubtitle(), 17, QFont::Normal, pal.secondaryLabel, box));
    col->addSpacing(12);
    col->addWidget(new StepRow(model_->currentState(), box));
    col->addSpacing(16);
    const std::weak_ptr<ScannerScreenModel> weak = model_;
    auto* rescan = button(QStringLiteral("pickingRescan"), QStringLiteral("Rescan"), QStringLiteral("arrow.clockwise"),
        pal.cyan, UnifiedButton::Style::secondary, UnifiedButton::Size::medium, box, [weak] {
            if (auto m = weak.lock())
                m->requestManualScan();
        });
    rescan->setMaximumWidth(320);
    // This arrangement has no action area, so the button itself is registered as the place that
    // can take over the focus.
    actionPlaces_.append(rescan);
    col->addWidget(rescan, 0, Qt::AlignHCenter);
    col->addStretch(1);
    // Only a window shorter than the column scrolls it.
    return scroller(box, parent, true);
}

QWidget* ScannerScreen::buildWide(QWidget* parent)
{
    const double band = ScannerScreenModel::heightBandScale(screenHeight());
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(16, static_cast<int>(16 * band), 0, 0);
    line->setSpacing(20);
    auto* left = statusSection(box);
    // Never narrower than the status needs: the steps under it stay on one line, uncut.
    left->setMaximumWidth(std::max(static_cast<int>(width() * 0.45), left->minimumSizeHint().width()));
    // At a width of 1100 the cap set above is 495; a status that needs 530 raises it to 530.
    line->addWidget(left, 45, Qt::AlignVCenter);

    auto* content = new QWidget();
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(12, 0, 28, 0);
    col->setSpacing(static_cast<int>(24 * band));
    col->addStretch(1);
    if (auto* area = deviceArea(content))
        col->addWidget(area);
    auto* actions = actionArea(content);
    actions->setContentsMargins(12, 0, 12, 0);
    col->addWidget(actions);
    if (model_->showsAdvertisingSection()) {
        const std::weak_ptr<ScannerScreenModel> weak = model_;
        col->addWidget(new PromoSection(
            [weak] {
                if (auto m = weak.lock())
                    m->tryOfflineMode();
            },
            content));
    }
    col->addStretch(1);
    auto* right = scroller(content, box, false);
    // Caps the column at 55 percent, 605 of 1100; the stretch factors alone would set no upper
    // limit.
    right->setMaximumWidth(static_cast<int>(width() * 0.55));
    line->addWidget(right, 55);
    return box;
}

} // namespace voltaro
