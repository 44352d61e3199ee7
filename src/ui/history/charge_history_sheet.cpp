#include "ui/history/charge_history_sheet.h"

#include "common/notification_names.h"
#include "fleet/fleet_summary.h"
#include "history/charge_event_store.h"
#include "platform/runtime/main_queue.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"
#include "ui/shell/presentation_host.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <optional>

namespace voltaro {

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("ChargeHistory", source);
}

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

QColor chargeColor()
{
    return Palette::current().green;
}

QColor dischargeColor()
{
    return Palette::current().cyan;
}

QString boxStyle(const QString& name)
{
    return QStringLiteral("#%1 { background: %2; border-radius: 12px; }")
        .arg(name, Palette::current().secondaryBackground.name(QColor::HexArgb));
}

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

void TimelineBar::paintEvent(QPaintEvent*)
{
    constexpr double inset = 14;
    constexpr double barHeight = 12;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double usable = std::max(1.0, width() - 2 * inset);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(inset, 0, usable, barHeight), barHeight / 2, barHeight / 2);
    p.save();
    p.setClipPath(capsule);
    p.setPen(Qt::NoPen);
    for (const auto& segment : model_.segments()) {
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
    std::optional<double> previousRight;
    for (const auto& tick : model_.ticks()) {
        const double x = inset + tick.position * usable;
        p.fillRect(QRectF(x - 0.5, barHeight + 2, 1, 4), withOpacity(secondary, 0.5));
        // Centred under its tick, kept inside the bar's area, and left out where it would run into
        // the label before it (the ticks near the ends can be close together).
        const QString label = model_.timeText(tick.date);
        const double labelWidth = metrics.horizontalAdvance(label);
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

    auto* header = new QHBoxLayout();
    header->setContentsMargins(Spacing::xl, 18, Spacing::xl, Spacing::m);
    header->setSpacing(Spacing::m);
    header->addWidget(symbol(QStringLiteral("battery.100.bolt"), Qt::white, chargeColor(), 34, 18, this));
    header->addWidget(label(text("Charging history"), 22, QFont::Bold, this), 1);
    done_ = new UnifiedButton(
        text("Done"), QString(), QColor(), UnifiedButton::Style::ghost, UnifiedButton::Size::small, this);
    connect(done_, &QAbstractButton::clicked, this, [this] { dismiss(); });
    // The button keeps room for a glow below its body; as much above centres the body on the title.
    auto* doneColumn = new QVBoxLayout();
    doneColumn->setContentsMargins(0, UnifiedButton::kShadowRoom, 0, 0);
    doneColumn->addWidget(done_);
    header->addLayout(doneColumn);
    column->addLayout(header);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Palette::current().separator.name(QColor::HexArgb)));
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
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
    auto makeTile = [&](const QString& icon, QColor color, QLabel*& count, QLabel*& time) {
        auto* tile = new QWidget(tiles_);
        tile->setObjectName(QStringLiteral("tile"));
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
    emptySummary_ = label(text("No charges or discharges yet"), 20, QFont::DemiBold, content);
    summary->addWidget(emptySummary_);
    body->addLayout(summary);

    timeline_ = new TimelineBar(*model_, content);
    body->addWidget(timeline_);

    list_ = new QWidget(content);
    list_->setObjectName(QStringLiteral("list"));
    list_->setAttribute(Qt::WA_StyledBackground);
    list_->setStyleSheet(boxStyle(QStringLiteral("list")));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    body->addWidget(list_);
    fleetSlot_ = new QVBoxLayout();
    body->addLayout(fleetSlot_);
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    changed_ = model_->changed.subscribe([this](int) { render(); });
    fleet_ = FleetLinkState::shared().isLinked.subscribe([this](bool) { render(); });
}

ChargeHistorySheet::~ChargeHistorySheet()
{
    changed_.reset();
    fleet_.reset();
}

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

void ChargeHistorySheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

int ChargeHistorySheet::expandedRows() const
{
    int n = 0;
    for (auto* block : measurementBlocks_)
        n += block->isVisibleTo(this) ? 1 : 0;
    return n;
}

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

    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (auto* w = item->widget())
            w->deleteLater();
        delete item;
    }
    rowButtons_.clear();
    measurementBlocks_.clear();
    if (sessions.empty()) {
        auto* note = label(text("Each time Voltaro starts or stops charging, the charge or discharge appears here."),
            14, QFont::Normal, list_, true);
        note->setContentsMargins(14, 14, 14, 14);
        listLayout_->addWidget(note);
        note->show(); // now, not on the next event-loop turn
    } else {
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            QWidget* row = makeRow(sessions[i], i + 1 == sessions.size());
            listLayout_->addWidget(row);
            row->show();
        }
    }

    while (QLayoutItem* item = fleetSlot_->takeAt(0)) {
        if (auto* w = item->widget())
            w->deleteLater();
        delete item;
    }
    QWidget* card = makeFleetCard();
    fleetSlot_->addWidget(card);
    card->show();
}

QWidget* ChargeHistorySheet::makeRow(const ChargeSession& session, bool last)
{
    auto* row = new QWidget(list_);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const bool expanded = model_->expandedKey() == session.key();
    const bool charging = session.kind == ChargeSession::Kind::charging;
    const QColor kind = charging ? chargeColor() : dischargeColor();

    auto* button = new QPushButton(row);
    button->setFlat(true);
    button->setCheckable(false);
    // Return belongs to "Done"; Space opens and closes a row.
    button->setAutoDefault(false);
    button->setAccessibleName(model_->titleText(session));
    button->setAccessibleDescription(expanded ? text("Hides the measurements") : text("Shows the measurements"));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; }"));
    auto* line = new QHBoxLayout(button);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(12);
    const QString icon = charging ? QStringLiteral("bolt.fill") : QStringLiteral("battery.100");
    line->addWidget(session.isOngoing() ? symbol(icon, Qt::white, kind, 28, 14, button)
                                        : symbol(icon, kind, withOpacity(kind, 0.15), 28, 14, button),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    auto* first = new QHBoxLayout();
    first->setSpacing(6);
    first->addWidget(label(model_->titleText(session), 14, QFont::DemiBold, button));
    first->addStretch(1);
    if (session.isOngoing()) {
        auto* now = label(text("Now"), 12, QFont::DemiBold, button);
        now->setStyleSheet(
            QStringLiteral("color: white; background: %1; border-radius: 8px; padding: 1px 8px;").arg(kind.name()));
        first->addWidget(now);
    }
    if (const QString duration = model_->durationText(session); !duration.isEmpty())
        first->addWidget(label(duration, 14, QFont::Normal, button, true));
    first->addWidget(
        label(expanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"), 11, QFont::DemiBold, button, true));
    texts->addLayout(first);
    texts->addWidget(label(model_->subtitleText(session), 12, QFont::Normal, button, true));
    line->addLayout(texts, 1);
    button->setMinimumHeight(line->sizeHint().height());
    connect(button, &QPushButton::clicked, this, [this, session] { model_->toggle(session); });
    column->addWidget(button);
    rowButtons_.push_back(button);

    auto* block = new QWidget(row);
    auto* measurements = new QVBoxLayout(block);
    measurements->setContentsMargins(52, 0, 12, 10);
    measurements->setSpacing(6);
    if (!session.stats) {
        measurements->addWidget(label(text("No measurements for this session"), 12, QFont::Normal, block, true));
    } else {
        for (const auto& m : ChargeHistoryModel::measurementRows(*session.stats)) {
            auto* pair = new QHBoxLayout();
            pair->setSpacing(8);
            auto* name = label(m.label, 12, QFont::Normal, block, true);
            name->setFixedWidth(140);
            pair->addWidget(name);
            pair->addWidget(label(m.value, 12, QFont::Normal, block), 1);
            measurements->addLayout(pair);
        }
    }
    block->setVisible(expanded);
    measurementBlocks_.push_back(block);
    column->addWidget(block);
    if (!last) {
        auto* rule = new QHBoxLayout();
        rule->setContentsMargins(40, 0, 0, 0);
        auto* divider = new QFrame(row);
        divider->setFixedHeight(1);
        divider->setStyleSheet(
            QStringLiteral("background: %1;").arg(Palette::current().separator.name(QColor::HexArgb)));
        rule->addWidget(divider);
        column->addLayout(rule);
    }
    return row;
}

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
    texts->addWidget(label(text("This %@ keeps its history with Voltaro Fleet for 30 days, and you can control its "
                                "charging from any browser.")
                               .replace(QStringLiteral("%@"), text("computer")),
        12, QFont::Normal, card, true));
    texts->addSpacing(2);
    auto* setUp = new UnifiedButton(text("Set up Voltaro Fleet"), QStringLiteral("person.2.fill"), QColor(),
        UnifiedButton::Style::secondary, UnifiedButton::Size::small, card);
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
    sheet->dismiss = [dialog = QPointer<QDialog>(dialog)] {
        if (dialog)
            dialog->accept();
    };
    const int window = host->window()->height();
    dialog->resize(ChargeHistoryModel::kSheetWidth,
        ChargeHistoryModel::sheetHeight(sheet->sizeHint().height(), window > 0 ? std::optional(window) : std::nullopt));
}

} // namespace voltaro
