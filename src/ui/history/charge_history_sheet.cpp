/*
 * Builds the sheet's widgets once, then fills them from the model, which holds the sessions, the
 * expanded row and the texts. Showing the sheet calls appear(), and each `changed` from the model
 * runs render(), which sets the tile texts, repaints the timeline and hands the sessions to
 * placeRows(). A row's click goes the other way, into the model's toggle(), and comes back as
 * another `changed`. The fleet card follows its own subscription to the link state. Both paths end
 * in orderTabs() and fitWindow(), once the rows or the card are in place. showChargeHistory() puts
 * the sheet in a dialog and supplies `dismiss`.
 */
#include "ui/history/charge_history_sheet.h"

#include "common/notification_names.h"
#include "fleet/fleet_summary.h"
#include "history/charge_event_store.h"
#include "platform/runtime/main_queue.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/presentation_host.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <optional>

namespace voltaro {

namespace {

// The context is part of the lookup, so a text translated under another context is not found here.
// A text without a translation comes back as written.
QString text(const char* source)
{
    return QCoreApplication::translate("ChargeHistory", source);
}

// Plain text keeps a `<` in the content from being read as markup. Word wrap lets a long
// translation grow downwards, so a label's height depends on its width and fitWindow() has to ask
// for both together. The secondary colour is copied into the label's own palette, so the label
// keeps it until it is built anew.
QLabel* label(const QString& content, int pixelSize, int weight, QWidget* parent, bool secondary = false)
{
    auto* l = new QLabel(content, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(font);
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Palette::current().secondaryLabel);
        l->setPalette(p);
    }
    return l;
}

// Tiles, rows and the timeline all take the colour of a kind from here and from dischargeColor(),
// so a kind looks the same in each of them.
QColor chargeColor()
{
    return Palette::current().green;
}

QColor dischargeColor()
{
    return Palette::current().cyan;
}

// The style is bound to the object name, so it reaches the box and not the labels inside it; the
// widget must carry the same name through setObjectName(). HexArgb keeps the colour's alpha, which
// the plain name() would drop.
QString boxStyle(const QString& name)
{
    return QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
        .arg(name, Palette::current().secondaryBackground.name(QColor::HexArgb));
}

// Draws the icon on a filled circle, both in logical units: a box of 34 gets a 68 x 68 pixel
// canvas at ratio 2, and a glyph of 18 is placed at (34 - 18) / 2 = 8 from the left and the top. A
// transparent `fill` leaves the icon alone.
QLabel* symbol(const QString& name, QColor tint, QColor fill, int box, int glyph, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setFixedSize(box, box);
    QPixmap canvas(box * 2, box * 2);
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, box, box));
    const QPixmap icon = IconRegistry::pixmap(name, QSize(glyph, glyph), tint, 2);
    p.drawPixmap(QPointF((box - glyph) / 2.0, (box - glyph) / 2.0), icon);
    // The painter has to let go of the pixmap before the label takes it.
    p.end();
    l->setPixmap(canvas);
    return l;
}

} // namespace

// ---- Timeline ----

TimelineBar::TimelineBar(const ChargeHistoryModel& model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    setFixedHeight(44);
    setAccessibleName(text("24-hour charging timeline"));
}

// Positions from the model are fractions of the span, 0 at the left end and 1 at the right. At a
// width of 480 the usable part is 480 - 28 = 452, so a segment from 0.5 to 0.75 starts at 14 + 226
// = 240 and is 113 wide.
void TimelineBar::paintEvent(QPaintEvent*)
{
    constexpr double inset = 14;
    constexpr double barHeight = 12;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Kept at 1 or more, so a very narrow widget still gets a capsule of positive width.
    const double usable = std::max(1.0, width() - 2 * inset);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(inset, 0, usable, barHeight), barHeight / 2, barHeight / 2);
    // The clip rounds the ends of the outer segments. It has to be undone before the ticks, which
    // lie below the capsule and would be cut away.
    p.save();
    p.setClipPath(capsule);
    p.setPen(Qt::NoPen);
    for (const auto& segment : model_.segments()) {
        // Gray stays for a segment that is neither charging nor discharging, which is why both
        // values are compared explicitly below.
        QColor color = Palette::current().gray4;
        if (segment.charging == true)
            color = chargeColor();
        else if (segment.charging == false)
            color = withOpacity(dischargeColor(), 0.35);
        const double w = std::max(0.0, (segment.end - segment.start) * usable);
        p.fillRect(QRectF(inset + segment.start * usable, 0, w, barHeight), color);
    }
    p.restore();
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    const QColor secondary = Palette::current().secondaryLabel;
    const QFontMetricsF metrics(font);
    // The right edge of the last label drawn, not of the last tick: a tick whose label is left out
    // keeps its mark and does not move this edge. If a label ends at 100, the next one drawn
    // starts at 106 or later.
    std::optional<double> previousRight;
    for (const auto& tick : model_.ticks()) {
        const double x = inset + tick.position * usable;
        p.fillRect(QRectF(x - 0.5, barHeight + 2, 1, 4), withOpacity(secondary, 0.5));
        // Centred under its tick, kept inside the bar's area, and left out where it would run into
        // the label before it (the ticks near the ends can be close together).
        const QString label = model_.timeText(tick.date);
        const double labelWidth = metrics.horizontalAdvance(label);
        // The inner max keeps the upper bound from falling below 0 when the label is wider than
        // the widget; std::clamp requires the bounds in order.
        const double left = std::clamp(x - labelWidth / 2, 0.0, std::max(0.0, width() - labelWidth));
        if (previousRight && left < *previousRight + 6)
            continue;
        p.setPen(secondary);
        p.drawText(QRectF(left, barHeight + 8, labelWidth + 1, 16), Qt::AlignLeft | Qt::AlignTop, label);
        previousRight = left + labelWidth;
    }
}

// ---- The sheet ----

ChargeHistorySheet::ChargeHistorySheet(std::unique_ptr<ChargeHistoryModel> model, QWidget* parent)
    : QWidget(parent)
    , model_(std::move(model))
{
    setMinimumWidth(ChargeHistoryModel::kSheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    auto* header = new QHBoxLayout(header_);
    header->setContentsMargins(Spacing::xl, 18, Spacing::xl, Spacing::m);
    header->setSpacing(Spacing::m);
    header->addWidget(symbol(QStringLiteral("battery.100.bolt"), Qt::white, chargeColor(), 34, 18, header_));
    auto* title = label(text("Charging history"), 22, QFont::Bold, header_);
    AccessibleControl::makeHeading(title);
    header->addWidget(title, 1);
    done_ = new UnifiedButton(
        text("Done"), QString(), QColor(), UnifiedButton::Style::ghost, UnifiedButton::Size::small, header_);
    // `dismiss` is looked up at the click, not copied here, so the function that
    // showChargeHistory() assigns after construction is the one that runs.
    connect(done_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    // The button keeps room for a glow below its body; as much above centres the body on the title.
    auto* doneColumn = new QVBoxLayout();
    doneColumn->setContentsMargins(0, UnifiedButton::kShadowRoom, 0, 0);
    doneColumn->addWidget(done_);
    header->addLayout(doneColumn);
    column->addWidget(header_);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::current().separator.name(QColor::HexArgb)));
    AccessibleControl::makeDecoration(divider); // a line, nothing to hear
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes through the rows and buttons (the area follows the focus); the area itself is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget(scroll);
    content_ = content;
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(Spacing::xl, Spacing::l, Spacing::xl, Spacing::xxl);
    body->setSpacing(Spacing::l);

    auto* summary = new QVBoxLayout();
    summary->setSpacing(6);
    summary->addWidget(label(text("Last 24 hours").toUpper(), 12, QFont::DemiBold, content, true));
    tiles_ = new QWidget(content);
    auto* tiles = new QHBoxLayout(tiles_);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    // The two label references are filled in for the caller: they are the members render() later
    // writes the count and the duration into. The texts start empty and stay so until the first
    // render.
    auto makeTile = [&](const QString& icon, QColor color, QLabel*& count, QLabel*& time) {
        auto* tile = new QWidget(tiles_);
        tile->setObjectName(QStringLiteral("tile"));
        // Asks a plain QWidget to draw the background its style sheet gives it.
        tile->setAttribute(Qt::WA_StyledBackground);
        tile->setStyleSheet(boxStyle(QStringLiteral("tile")));
        auto* row = new QHBoxLayout(tile);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        row->addWidget(symbol(icon, color, withOpacity(color, 0.15), 26, 14, tile));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(1);
        count = label(QString(), 14, QFont::DemiBold, tile);
        time = label(QString(), 12, QFont::Normal, tile, true);
        texts->addWidget(count);
        texts->addWidget(time);
        row->addLayout(texts, 1);
        tiles->addWidget(tile, 1);
    };
    makeTile(QStringLiteral("bolt.fill"), chargeColor(), chargeCount_, chargeTime_);
    makeTile(QStringLiteral("battery.100"), dischargeColor(), dischargeCount_, dischargeTime_);
    summary->addWidget(tiles_);
    // Takes the place of the tiles: render() shows exactly one of the two, depending on whether
    // there are sessions.
    emptySummary_ = label(text("No charges or discharges yet"), 20, QFont::DemiBold, content);
    summary->addWidget(emptySummary_);
    body->addLayout(summary);

    // The bar reads segments and ticks from the model on every paint and holds a reference to it,
    // so the sheet must keep this same model for as long as the bar can be painted.
    timeline_ = new TimelineBar(*model_, content);
    body->addWidget(timeline_);

    list_ = new QWidget(content);
    list_->setObjectName(QStringLiteral("list"));
    list_->setAttribute(Qt::WA_StyledBackground);
    list_->setStyleSheet(boxStyle(QStringLiteral("list")));
    listLayout_ = new QVBoxLayout(list_);
    // A session that comes while the sheet is open goes on top: a reader hears it there too.
    FocusNavigation::readInLayoutOrder(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // Stays in the list's layout for good and is shown or hidden by placeRows(), which inserts the
    // rows above it.
    emptyList_ = label(text("Each time Voltaro starts or stops charging, the charge or discharge appears here."), 14,
        QFont::Normal, list_, true);
    emptyList_->setContentsMargins(14, 14, 14, 14);
    listLayout_->addWidget(emptyList_);
    body->addWidget(list_);
    fleetSlot_ = new QVBoxLayout();
    body->addLayout(fleetSlot_);
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Subscribed last, since both callbacks use the widgets made above, and the member pointers to
    // them have no value before that.
    changed_ = model_->changed.subscribe([this](int) { render(); });
    fleet_ = FleetLinkState::shared().isLinked.subscribe([this](bool) { renderFleetCard(); });
}

// The callbacks capture `this`, so they are ended before any member they use is destroyed. The
// link state is shared and outlives the sheet.
ChargeHistorySheet::~ChargeHistorySheet()
{
    changed_.reset();
    fleet_.reset();
}

// appear() refreshes the model, and the `changed` that follows fills the sheet. Until it has been
// shown, a sheet may therefore have no rows and empty tiles.
void ChargeHistorySheet::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    model_->appear();
}

void ChargeHistorySheet::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    model_->disappear();
}

// Gets the keys that the focused child did not take. Returning without the base handler leaves the
// event accepted, so Return does not travel on to the dialog as well.
void ChargeHistorySheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Installed on the fleet card's button, which sees Return before the sheet would. Returning true
// ends the event here, so the button does not act on it too.
bool ChargeHistorySheet::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            done_->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// One session: the button that opens and closes it, and its measurements below.
class ChargeHistorySheet::SessionRow : public QWidget {
public:
    // The row's texts lie in a layout inside the button, so the whole line is one click target and
    // one tab stop. A click goes to the model, and the `changed` it causes brings display() back
    // to this same row; the button must therefore survive its own click, and the parts around it
    // are what gets rebuilt.
    SessionRow(ChargeHistorySheet* sheet, QWidget* parent)
        : QWidget(parent)
        , button_(new QPushButton(this))
        , measurements_(new QWidget(this))
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        button_->setFlat(true);
        // Return belongs to "Done"; Space opens and closes a row.
        button_->setAutoDefault(false);
        button_->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
        connect(button_, &QPushButton::clicked, this, [this, sheet] { sheet->model().toggle(session_); });
        // Heard whole, by its name (what the labels drawn in it say) and whether it is open.
        AccessibleControl::make(
            button_, AccessibleControl::Kind::disclosure, [this] { button_->click(); },
            [this] { return measurements_->isVisibleTo(this); });
        line_ = new QHBoxLayout(button_);
        line_->setContentsMargins(12, 10, 12, 10);
        line_->setSpacing(12);
        column->addWidget(button_);
        column->addWidget(measurements_);
        rule_ = new QWidget(this);
        auto* rule = new QHBoxLayout(rule_);
        rule->setContentsMargins(40, 0, 0, 0);
        auto* divider = new QFrame(rule_);
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(Palette::current().separator.name(QColor::HexArgb)));
        AccessibleControl::makeDecoration(divider);
        rule->addWidget(divider);
        column->addWidget(rule_);
    }

    QPushButton* button() const { return button_; }
    const QString& key() const { return key_; }
    // Asks whether the measurements would show if the list did, so the answer also holds while the
    // sheet itself is hidden, when isVisible() would be false for every row.
    bool expanded() const { return measurements_->isVisibleTo(parentWidget()); }

    // Shows `session`; rebuilds only the parts whose text changed, never the button itself.
    void display(const ChargeSession& session, const ChargeHistoryModel& model, bool last)
    {
        session_ = session;
        key_ = session.key();
        // With no row expanded the optional is empty and equals no key, so every row comes out
        // closed.
        const bool expanded = model.expandedKey() == key_;
        const bool charging = session.kind == ChargeSession::Kind::charging;
        const QColor kind = charging ? chargeColor() : dischargeColor();
        const QString title = model.titleText(session);
        // Setting the name notifies accessibility clients, so an unchanged one is not set again on
        // each refresh.
        if (const QString said = model.spokenText(session); button_->accessibleName() != said)
            button_->setAccessibleName(said);
        button_->setAccessibleDescription(expanded ? text("Hides the measurements") : text("Shows the measurements"));

        // A fingerprint of everything fillLine() draws. Whatever is added to the line has to be
        // added here too, or a change in it will not show. The separators keep neighbouring texts
        // apart, and they make the first value differ from the empty `look_`, so a new row is
        // always filled.
        const QString look = QStringList {title, model.durationText(session), model.subtitleText(session),
            session.isOngoing() ? QStringLiteral("now") : QString(), charging ? QStringLiteral("c") : QString(),
            expanded ? QStringLiteral("open") : QString()}
                                 .join(QChar(0x1F));
        if (look != look_) {
            look_ = look;
            fillLine(session, model, kind, title, expanded);
        }
        // Tells a session without stats from one whose stats give no rows. Without stats the
        // fingerprint is a single separator, still different from the initial empty string, so the
        // "No measurements" text is put in on the first display.
        const QString measured = session.stats ? QStringLiteral("stats") : QString();
        std::vector<ChargeHistoryModel::MeasurementRow> rows;
        if (session.stats)
            rows = ChargeHistoryModel::measurementRows(*session.stats);
        QStringList values;
        for (const auto& m : rows)
            values << m.label + QChar(0x1F) + m.value;
        const QString measuredLook = measured + QChar(0x1E) + values.join(QChar(0x1E));
        if (measuredLook != measuredLook_) {
            measuredLook_ = measuredLook;
            fillMeasurements(session, rows);
        }
        // Read before setVisible() changes it, as the comparison below needs the old state.
        // Visibility relative to the row ignores whether the sheet is on screen.
        const bool wasExpanded = measurements_->isVisibleTo(this);
        measurements_->setVisible(expanded);
        rule_->setVisible(!last);
        if (wasExpanded != expanded && QAccessible::isActive()) {
            // The flags name the states that changed, not their new values: opening and closing
            // both flip the two, so both are set either way. The reader then asks the button for
            // its present state.
            QAccessible::State changed;
            changed.expanded = true;
            changed.collapsed = true;
            QAccessibleStateChangeEvent event(button_, changed);
            QAccessible::updateAccessibility(&event);
        }
    }

private:
    // takeAt() hands the item over to the caller, who must delete it, but the item does not own
    // its widget, so that is deleted separately. A nested layout is its own item: it is emptied
    // first and then goes with `delete item`. Widgets go at once, not later, so fillLine() finds
    // just the new children afterwards.
    void clear(QLayout* layout)
    {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (auto* w = item->widget())
                delete w;
            if (auto* l = item->layout())
                clear(l);
            delete item;
        }
    }

    void fillLine(const ChargeSession& session, const ChargeHistoryModel& model, const QColor& kind,
        const QString& title, bool expanded)
    {
        clear(line_);
        const QString icon = session.kind == ChargeSession::Kind::charging ? QStringLiteral("bolt.fill")
                                                                           : QStringLiteral("battery.100");
        // A session still going on gets a solid circle with a white icon, a finished one a pale
        // circle with the icon in the colour of its kind.
        line_->addWidget(session.isOngoing() ? symbol(icon, Qt::white, kind, 28, 14, button_)
                                             : symbol(icon, kind, withOpacity(kind, 0.15), 28, 14, button_),
            0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(3);
        auto* first = new QHBoxLayout();
        first->setSpacing(6);
        first->addWidget(label(title, 14, QFont::DemiBold, button_));
        first->addStretch(1);
        if (session.isOngoing()) {
            auto* now = label(text("Now"), 12, QFont::DemiBold, button_);
            now->setStyleSheet(
                QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 1px 8px;").arg(kind.name()));
            first->addWidget(now);
        }
        if (const QString duration = model.durationText(session); !duration.isEmpty())
            first->addWidget(label(duration, 14, QFont::Normal, button_, true));
        first->addWidget(
            label(expanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"), 11, QFont::DemiBold, button_, true));
        texts->addLayout(first);
        texts->addWidget(label(model.subtitleText(session), 12, QFont::Normal, button_, true));
        line_->addLayout(texts, 1);
        // Widgets created under a parent that is already visible start hidden, and a layout counts
        // hidden widgets as empty. They are shown before the size hint is read, or the height
        // below would leave them out.
        for (auto* child : button_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->show();
        // A push button sizes itself by its own text and icon, not by a layout put inside it, so
        // without this minimum the line would be squeezed.
        button_->setMinimumHeight(line_->sizeHint().height());
    }

    void fillMeasurements(const ChargeSession& session, const std::vector<ChargeHistoryModel::MeasurementRow>& rows)
    {
        // A widget takes no second layout, so the old one has to go before the new one is made.
        // Deleting a layout leaves the widgets it arranged alive; the loop after it removes those.
        delete measurements_->layout();
        for (auto* child : measurements_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        auto* column = new QVBoxLayout(measurements_);
        column->setContentsMargins(52, 0, 12, 10);
        column->setSpacing(6);
        if (!session.stats)
            column->addWidget(label(text("No measurements for this session"), 12, QFont::Normal, measurements_, true));
        for (const auto& m : rows) {
            auto* pair = new QHBoxLayout();
            pair->setSpacing(8);
            auto* name = label(m.label, 12, QFont::Normal, measurements_, true);
            name->setFixedWidth(140);
            pair->addWidget(name);
            pair->addWidget(label(m.value, 12, QFont::Normal, measurements_), 1);
            column->addLayout(pair);
        }
    }

    QPushButton* button_;
    QHBoxLayout* line_;
    QWidget* measurements_;
    QWidget* rule_;
    ChargeSession session_;
    QString key_;
    QString look_;
    QString measuredLook_;
};

// Counts what the rows show rather than asking the model, so the result is that of the last
// render.
int ChargeHistorySheet::expandedRows() const
{
    int n = 0;
    for (auto* row : rows_)
        n += row->expanded() ? 1 : 0;
    return n;
}

// Reads the sessions once and uses that one list for the tiles, the empty texts and the rows, so
// they agree with each other. The card is made on the first render unless a link change has made
// it already.
void ChargeHistorySheet::render()
{
    const auto sessions = model_->sessions();
    tiles_->setVisible(!sessions.empty());
    emptySummary_->setVisible(sessions.empty());
    chargeCount_->setText(model_->chargeCountText());
    chargeTime_->setText(model_->chargeDurationText());
    dischargeCount_->setText(model_->dischargeCountText());
    dischargeTime_->setText(model_->dischargeDurationText());
    timeline_->update();
    placeRows(sessions);
    if (!fleetCard_)
        renderFleetCard();
    // Has to follow placeRows(): until that has run, `rowButtons_` can name buttons of rows that
    // are about to go.
    orderTabs();
    fitWindow();
}

// Links neighbours pair by pair: Done, two rows and the card's button give three calls. The card
// in its linked form has no focusable widget and adds nothing to the chain.
void ChargeHistorySheet::orderTabs()
{
    // Rows made by a refresh would otherwise come last: Tab goes Done, the rows as shown, the card.
    std::vector<QWidget*> chain {done_};
    chain.insert(chain.end(), rowButtons_.begin(), rowButtons_.end());
    if (fleetCard_)
        for (auto* w : fleetCard_->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus)
                chain.push_back(w);
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// Matches rows to sessions by key. With rows B, A and sessions C, B, C gets a new row, B keeps its
// own, and A is left over in `old` and removed. A matched entry is set to null, so one row can't
// serve two sessions, and what is not null afterwards is what has to go.
void ChargeHistorySheet::placeRows(const std::vector<ChargeSession>& sessions)
{
    // Rows of sessions still in the window are kept (so is the focus on them); a new session gets
    // a new row, and the row of a session that left the window goes.
    std::vector<SessionRow*> kept;
    std::vector<SessionRow*> old = rows_;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const QString key = sessions[i].key();
        SessionRow* row = nullptr;
        for (auto& candidate : old) {
            if (candidate && candidate->key() == key) {
                row = candidate;
                candidate = nullptr;
                break;
            }
        }
        if (!row)
            row = new SessionRow(this, list_);
        row->display(sessions[i], *model_, i + 1 == sessions.size());
        kept.push_back(row);
    }
    // Taken before any row is hidden, because hiding the focused widget moves the focus on and the
    // loss could no longer be seen.
    QWidget* focus = window()->focusWidget();
    bool focusLost = false;
    for (SessionRow* gone : old) {
        if (!gone)
            continue;
        focusLost = focusLost || (focus && gone->isAncestorOf(focus));
        listLayout_->removeWidget(gone);
        // deleteLater() waits for the event loop, so the row is hidden now and does not linger on
        // the screen until then.
        gone->hide();
        gone->deleteLater();
    }
    // Putting each row at its index in turn leaves them in the order of the sessions, with the
    // hidden or shown empty text behind them. For a new row, not yet in the layout, the removal
    // does nothing.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        listLayout_->removeWidget(kept[i]);
        listLayout_->insertWidget(static_cast<int>(i), kept[i]);
        kept[i]->show();
    }
    emptyList_->setVisible(sessions.empty());
    rows_ = kept;
    rowButtons_.clear();
    for (auto* row : rows_)
        rowButtons_.push_back(row->button());
    // Done last, when the new first row is in place and shown. With no rows left, the focus goes
    // to Done, so the keyboard is never left without a place.
    if (focusLost)
        (rowButtons_.empty() ? static_cast<QWidget*>(done_) : rowButtons_.front())->setFocus(Qt::OtherFocusReason);
}

// Does nothing while the link state is the one the present card was made for, so repeated notices
// don't rebuild the card. `fleetCard_` is replaced before orderTabs() walks through it, so the
// chain never includes the card on its way out.
void ChargeHistorySheet::renderFleetCard()
{
    const bool linked = FleetLinkState::shared().isLinked.get();
    if (fleetCard_ && fleetCardLinked_ == linked)
        return;
    if (fleetCard_) {
        fleetSlot_->removeWidget(fleetCard_);
        fleetCard_->hide();
        fleetCard_->deleteLater();
    }
    fleetCardLinked_ = linked;
    fleetCard_ = makeFleetCard();
    fleetSlot_->addWidget(fleetCard_);
    fleetCard_->show();
    orderTabs();
    fitWindow();
}

void ChargeHistorySheet::fitWindow()
{
    // On the next turn, when the layouts have taken the new content in.
    if (fitPending_)
        return;
    // Several calls in one turn, such as those from render() and renderFleetCard(), share one
    // resize. The flag is cleared first thing in the callback, before the early returns, so a turn
    // that resizes nothing does not block later ones.
    fitPending_ = true;
    // The sheet can be gone by the time the callback runs; the guarded pointer is then null.
    QPointer<ChargeHistorySheet> self(this);
    MainQueue::post([self] {
        if (!self)
            return;
        self->fitPending_ = false;
        // A sheet shown on its own, without a dialog that has a parent, keeps the size it was
        // given.
        auto* dialog = qobject_cast<QDialog*>(self->window());
        QWidget* presenting = dialog ? dialog->parentWidget() : nullptr;
        if (!presenting)
            return;
        const int width = ChargeHistoryModel::kSheetWidth;
        // Asked at the sheet's fixed width because the wrapped labels need more lines the narrower
        // they are.
        const int content = self->content_->hasHeightForWidth() ? self->content_->heightForWidth(width)
                                                                : self->content_->sizeHint().height();
        const auto requested = ChargeHistoryModel::requestedHeight(self->header_->sizeHint().height(), content);
        if (!requested)
            return;
        // A window height of 0 is passed on as no height, so the model applies its fallback
        // instead of a limit of zero.
        const int windowHeight = presenting->window()->height();
        const int height = ChargeHistoryModel::sheetHeight(
            *requested, windowHeight > 0 ? std::optional(windowHeight) : std::nullopt);
        if (dialog->size() != QSize(width, height))
            dialog->resize(width, height);
    });
}

// Returns the card without placing it: renderFleetCard() adds it to the slot, which moves it from
// the sheet to the scrolled content. Linked gives a plain line of text, not linked a box with the
// set-up button.
QWidget* ChargeHistorySheet::makeFleetCard()
{
    const QColor blue = Palette::current().blue;
    auto* card = new QWidget(this);
    if (FleetLinkState::shared().isLinked.get()) {
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addWidget(symbol(QStringLiteral("checkmark.square.fill"), blue, Qt::transparent, 18, 16, card));
        row->addWidget(label(text("Saved to Voltaro Fleet for 30 days"), 12, QFont::Normal, card, true), 1);
        return card;
    }
    card->setObjectName(QStringLiteral("fleet"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(
        QStringLiteral("#fleet { background: %1; border: 1px solid %2; border-radius: 12px; }")
            .arg(withOpacity(blue, 0.08).name(QColor::HexArgb), withOpacity(blue, 0.25).name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* icon = symbol(QStringLiteral("info.circle"), Qt::white, blue, 32, 18, card);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(label(text("Keep 30 days of history with Voltaro Fleet"), 14, QFont::DemiBold, card));
    // The placeholder is filled in after the translation, so each language can put the word where
    // its sentence needs it.
    texts->addWidget(label(text("This %@ keeps its history with Voltaro Fleet for 30 days, and you can control its "
                                "charging from any browser.")
                               .replace(QStringLiteral("%@"), text("computer")),
        12, QFont::Normal, card, true));
    texts->addSpacing(2);
    auto* setUp = new UnifiedButton(text("Set up Voltaro Fleet"), QStringLiteral("person.2.fill"), QColor(),
        UnifiedButton::Style::secondary, UnifiedButton::Size::small, card);
    // Return is "Done" everywhere in the sheet, here too; Space sets up.
    setUp->installEventFilter(this);
    // The delayed call captures nothing from the sheet, so it still posts its notice if the sheet
    // is destroyed within the 0.45 s.
    connect(setUp, &QAbstractButton::clicked, this, [this] {
        dismiss();
        // After the sheet has gone, so the pairing sheet takes its place.
        MainQueue::after(0.45, [] { NotificationCenter::shared().post(Notifications::showFleetPairing); });
    });
    texts->addWidget(setUp, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);
    return card;
}

void showChargeHistory(QWidget* from)
{
    auto* host = PresentationHost::of(from);
    if (!host)
        return;
    auto* sheet = new ChargeHistorySheet(std::make_unique<ChargeHistoryModel>(ChargeEventStore::shared()));
    QDialog* dialog = host->showSheet(sheet, text("Charging history"));
    // Set after showSheet(), which is what yields the dialog; until then `dismiss` is the empty
    // default. The guarded pointer makes a second call do nothing once the dialog has been
    // destroyed.
    sheet->dismiss = [dialog = QPointer<QDialog>(dialog)] {
        if (dialog)
            dialog->accept();
    };
}

} // namespace voltaro
