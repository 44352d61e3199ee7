#include "ui/scanner/manual_connect_page.h"

#include "platform/bluetooth/ble_peripheral.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"
#include "ui/kit/unified_button.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/scanner/scanner_parts.h"
#include "ui/shell/presentation_host.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace voltaro {

namespace {

// One dongle of the manual scan: icon, advertised name, the identifier that tells it from another
// of that name, whether it is known and its signal strength; green when selected.
class ManualDeviceCard : public QAbstractButton {
public:
    ManualDeviceCard(std::shared_ptr<BlePeripheral> peripheral, QString iconName, ManualScanViewModel::CardText text,
        int rssi, bool selected, int width, QWidget* parent)
        : QAbstractButton(parent)
        , peripheral_(std::move(peripheral))
        , iconName_(std::move(iconName))
        , text_(std::move(text))
        , rssi_(rssi)
        , selected_(selected)
        , small_(width < 110)
    {
        // Room for a name of two lines above the identifier and the status (on a small card it may
        // take two lines).
        setFixedSize(width, small_ ? 150 : 160);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text_.accessibleName);
        // One choice of the list: a reader hears which one is chosen, and its press chooses, as a
        // click does.
        AccessibleControl::make(
            this, AccessibleControl::Kind::listItem, [this] { click(); }, [selected] { return selected; });
        if (rssi_ != ManualScanViewModel::noSignalStrength)
            setAccessibleDescription(QStringLiteral("%1 dBm").arg(rssi_));
        setObjectName(QStringLiteral("manual-") + peripheral_->identifier().toString(QUuid::WithoutBraces));
    }

    const std::shared_ptr<BlePeripheral>& peripheral() const { return peripheral_; }
    const QString& name() const { return text_.name; }
    std::function<void()> onEnter;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter) {
            onEnter();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void enterEvent(QEnterEvent*) override
    {
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent*) override
    {
        hovered_ = false;
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette& pal = Palette::current();
        const QRectF card = QRectF(rect()).adjusted(4, 4, -4, -6);
        p.translate(card.center());
        const qreal scale = hovered_ ? 1.03 : 1.0;
        p.scale(scale, scale);
        p.translate(-card.center());
        paintSoftShadow(p, card, 16, selected_ ? withOpacity(pal.green, 0.2) : QColor(0, 0, 0, 20), selected_ ? 8 : 4,
            QPointF(0, 3));
        const QPainterPath path = roundedPath(card, 16);
        p.fillPath(path, pal.material);
        if (selected_) {
            p.setPen(QPen(withOpacity(pal.green, 0.6), 2));
            p.drawPath(path);
        }
        const int iconArea = small_ ? 40 : 50;
        const QPointF centre(card.center().x(), card.top() + (small_ ? 16 : 20) + iconArea / 2.0);
        if (selected_) {
            QRadialGradient glow(centre, 30);
            glow.setColorAt(0, withOpacity(pal.green, 0.3));
            glow.setColorAt(1, Qt::transparent);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(centre, 36, 36);
        }
        const int icon = IconRegistry::isArtwork(iconName_) ? (small_ ? 24 : 32) : (small_ ? 20 : 24);
        p.drawPixmap(QPointF(centre.x() - icon / 2.0, centre.y() - icon / 2.0),
            IconRegistry::pixmap(iconName_, QSize(icon, icon), selected_ ? pal.green : pal.label, devicePixelRatioF()));
        QFont f = font();
        f.setPixelSize(small_ ? 12 : 14);
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(pal.label);
        const qreal top = centre.y() + iconArea / 2.0 + 6;
        const qreal lineHeight = small_ ? 13 : 15;
        QFont small = f;
        small.setPixelSize(small_ ? 10 : 11);
        small.setWeight(QFont::Normal);
        const qreal statusWidth = card.width() - 8;
        // "Known · -60 dBm" on one line where it fits, else a line each.
        QStringList status;
        if (!text_.status.isEmpty())
            status = QFontMetricsF(small).horizontalAdvance(text_.status) <= statusWidth
                ? QStringList {text_.status}
                : text_.status.split(QStringLiteral(" \u00B7 "));
        const qreal statusHeight = lineHeight * status.size();
        const qreal identityTop = card.bottom() - 6 - statusHeight - lineHeight;
        const QRectF nameRect(card.left() + 8, top, card.width() - 16, identityTop - top);
        const QStringList lines = nameLines(f, nameRect.width(), 2);
        const QFontMetricsF metrics(f);
        const qreal textHeight = lines.size() * metrics.lineSpacing();
        qreal y = nameRect.top() + std::max<qreal>(0, (nameRect.height() - textHeight) / 2);
        for (const QString& line : lines) {
            p.drawText(QRectF(nameRect.left(), y, nameRect.width(), metrics.lineSpacing()), Qt::AlignHCenter, line);
            y += metrics.lineSpacing();
        }
        // The identifier in the monospace face Known Devices shows it in.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(small_ ? 10 : 11);
        p.setFont(mono);
        p.setPen(pal.secondaryLabel);
        p.drawText(QRectF(card.left(), identityTop, card.width(), lineHeight), Qt::AlignHCenter, text_.identity);
        p.setFont(small);
        qreal lineTop = identityTop + lineHeight;
        for (const QString& line : status) {
            p.drawText(QRectF(card.left() + 4, lineTop, statusWidth, lineHeight), Qt::AlignHCenter,
                QFontMetricsF(small).elidedText(line, Qt::ElideRight, statusWidth));
            lineTop += lineHeight;
        }
        if (hasFocus())
            paintFocusRing(p, card, 16);
    }

private:
    // The name in at most `most` lines of `width`: broken between words (inside a word only when
    // the word is wider than the card), the last line shortened with an ellipsis when more is left.
    QStringList nameLines(const QFont& font, qreal width, int most) const
    {
        const QFontMetricsF metrics(font);
        bool wordFits = true;
        for (const QString& word : name().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            wordFits = wordFits && metrics.horizontalAdvance(word) <= width;
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(wordFits ? QTextOption::WordWrap : QTextOption::WrapAnywhere);
        QTextLayout layout(name(), font);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines.size() == most - 1) {
                lines.append(metrics.elidedText(name().mid(line.textStart()).simplified(), Qt::ElideRight, width));
                break;
            }
            lines.append(name().mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines;
    }

    std::shared_ptr<BlePeripheral> peripheral_;
    QString iconName_;
    ManualScanViewModel::CardText text_;
    int rssi_;
    bool selected_;
    bool small_;
    bool hovered_ = false;
};

} // namespace

ManualConnectPage::ManualConnectPage(
    std::shared_ptr<ScannerServices> services, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , viewModel_(ManualScanViewModel::create(services_))
    , dismiss_(std::move(dismiss))
{
    setAccessibleName(QStringLiteral("Manual Device Selection"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    subscriptions_.push_back(viewModel_->peripherals.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(viewModel_->rssis.subscribe([this](const auto&) { scheduleRebuild(); }));
    subscriptions_.push_back(viewModel_->isScanning.subscribe([this](const bool&) { scheduleRebuild(); }));
    rebuild();
}

ManualConnectPage::~ManualConnectPage()
{
    *alive_ = false;
    subscriptions_.clear();
    if (appeared_)
        viewModel_->handleDisappear();
    if (onClosed_)
        onClosed_();
}

void ManualConnectPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    viewModel_->popupAppeared();
}

void ManualConnectPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const auto grid = ManualPickGrid::forWidth(width(), static_cast<int>(viewModel_->uniquePeripherals().size()));
    if (grid.fit * 2 + (grid.compact ? 1 : 0) != lastGridWidthClass_)
        scheduleRebuild();
}

void ManualConnectPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Palette& pal = Palette::current();
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, withOpacity(pal.orange, 0.1));
    wash.setColorAt(0.5, withOpacity(pal.yellow, 0.05));
    wash.setColorAt(1, Qt::transparent);
    p.fillRect(rect(), wash);
}

void ManualConnectPage::select(const std::shared_ptr<BlePeripheral>& peripheral)
{
    selected_ = peripheral;
    scheduleRebuild();
}

void ManualConnectPage::connectSelected()
{
    if (!selected_)
        return;
    viewModel_->connect(selected_);
    if (dismiss_)
        dismiss_();
}

void ManualConnectPage::rescan()
{
    selected_.reset();
    consoleLine(QStringLiteral("Rescan requested."));
    viewModel_->clicked = false;
    viewModel_->startManualScan();
    scheduleRebuild();
}

void ManualConnectPage::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        moveFocus(-1, 0);
        return;
    case Qt::Key_Right:
        moveFocus(1, 0);
        return;
    case Qt::Key_Up:
        moveFocus(0, -1);
        return;
    case Qt::Key_Down:
        moveFocus(0, 1);
        return;
    case Qt::Key_Escape:
        if (dismiss_)
            dismiss_();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ManualConnectPage::moveFocus(int dx, int dy)
{
    if (!body_)
        return;
    QList<QAbstractButton*> cards;
    for (auto* b : body_->findChildren<QAbstractButton*>())
        if (b->objectName().startsWith(QLatin1String("manual-")))
            cards.append(b);
    if (cards.isEmpty())
        return;
    int index = 0;
    for (int i = 0; i < cards.size(); ++i)
        if (cards[i]->hasFocus())
            index = i;
    const int step = dx + dy * std::max(1, columns_);
    const int next = std::clamp(index + step, 0, static_cast<int>(cards.size()) - 1);
    cards[next]->setFocus(Qt::TabFocusReason);
}

void ManualConnectPage::scheduleRebuild()
{
    if (rebuildPending_)
        return;
    rebuildPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive] {
        if (auto a = alive.lock(); a && *a && rebuildPending_)
            rebuild();
    });
}

void ManualConnectPage::rebuild()
{
    rebuildPending_ = false;
    QString focusName;
    // Where the window's focus is, not this page's last focus, which may have gone elsewhere.
    if (QWidget* f = window()->focusWidget(); f && body_ && body_->isAncestorOf(f))
        focusName = f->objectName();
    if (body_) {
        // Taken out of the tree at once; deleted later, since a control inside it may be the one
        // whose handler led here.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    const Palette& pal = Palette::current();
    const auto devices = viewModel_->uniquePeripherals();
    const auto grid = ManualPickGrid::forWidth(width() > 0 ? width() : 800, static_cast<int>(devices.size()));
    lastGridWidthClass_ = grid.fit * 2 + (grid.compact ? 1 : 0);
    body_ = new QWidget(this);
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header.
    auto* header = new QVBoxLayout();
    header->setContentsMargins(20, 20, 20, 0);
    header->setSpacing(15);
    auto* symbol = new QLabel(body_);
    const int symbolSize = grid.compact ? 40 : 50;
    symbol->setPixmap(IconRegistry::gradientPixmap(QStringLiteral("list.bullet.circle.fill"),
        QSize(symbolSize, symbolSize), {pal.orange, pal.yellow}, devicePixelRatioF()));
    header->addWidget(symbol, 0, Qt::AlignHCenter);
    auto* title
        = plainLabel(QStringLiteral("Manual Device Selection"), grid.compact ? 20 : 22, QFont::Bold, pal.orange, body_);
    AccessibleControl::makeHeading(title);
    header->addWidget(title);
    if (viewModel_->isScanning.get()) {
        auto* scanning = new QWidget(body_);
        scanning->setObjectName(QStringLiteral("scanningIndicator"));
        auto* line = new QHBoxLayout(scanning);
        line->setContentsMargins(20, 12, 20, 12);
        line->setSpacing(10);
        auto* busy = new QProgressBar(scanning);
        busy->setRange(0, 0);
        busy->setFixedSize(60, 6);
        busy->setTextVisible(false);
        line->addWidget(busy);
        auto* scanningText = plainLabel(
            QStringLiteral("Scanning for devices..."), 15, QFont::Normal, pal.secondaryLabel, scanning, Qt::AlignLeft);
        scanningText->setWordWrap(false);
        line->addWidget(scanningText);
        header->addWidget(scanning, 0, Qt::AlignHCenter);
    }
    col->addLayout(header);

    // Body.
    if (!devices.empty()) {
        auto* list = new QWidget();
        auto* listCol = new QVBoxLayout(list);
        listCol->setContentsMargins(20, 20, 20, 20);
        listCol->setSpacing(15);
        auto* heading = plainLabel(
            QStringLiteral("Discovered Devices (%1)").arg(devices.size()), 17, QFont::DemiBold, pal.label, list);
        heading->setObjectName(QStringLiteral("devicesHeading"));
        listCol->addWidget(heading);
        auto* cells = new QGridLayout();
        AccessibleControl::make(list, AccessibleControl::Kind::list, {});
        list->setAccessibleName(QStringLiteral("Discovered Devices"));
        cells->setSpacing(grid.spacing);
        columns_ = grid.columns == 0 ? static_cast<int>(devices.size()) : grid.columns;
        const auto texts = viewModel_->cardTexts(); // the known list read afresh, as a forget changes it
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const auto& peripheral = devices[i];
            const bool selected = selected_ && selected_->identifier() == peripheral->identifier();
            auto* card = new ManualDeviceCard(peripheral, services_->deviceIconName(peripheral->identifier()), texts[i],
                viewModel_->rssiAt(i), selected, grid.cardWidth, list);
            connect(card, &QAbstractButton::clicked, this, [this, peripheral] { select(peripheral); });
            card->onEnter = [this, peripheral] {
                select(peripheral);
                connectSelected();
            };
            const int r = static_cast<int>(i) / columns_;
            const int c = static_cast<int>(i) % columns_;
            cells->addWidget(card, r, c, Qt::AlignCenter);
        }
        auto* centred = new QHBoxLayout();
        centred->addStretch(1);
        centred->addLayout(cells);
        centred->addStretch(1);
        listCol->addLayout(centred);
        auto* area = new QScrollArea(body_);
        // Tab goes through what the area holds (the area follows the focus); the area is no stop.
        area->setFocusPolicy(Qt::NoFocus);
        area->setWidget(list);
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        area->setMaximumHeight(static_cast<int>(std::max(200.0, height() * 0.7)));
        area->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        col->addWidget(area);
    } else if (!viewModel_->isScanning.get()) {
        auto* empty = new QWidget(body_);
        empty->setObjectName(QStringLiteral("emptyState"));
        auto* emptyCol = new QVBoxLayout(empty);
        emptyCol->setContentsMargins(40, 40, 40, 40);
        emptyCol->setSpacing(15);
        emptyCol->addWidget(iconLabel(QStringLiteral("antenna.radiowaves.left.and.right.slash"), grid.compact ? 32 : 40,
                                pal.secondaryLabel, empty),
            0, Qt::AlignHCenter);
        emptyCol->addWidget(
            plainLabel(QStringLiteral("No devices found"), 17, QFont::DemiBold, pal.secondaryLabel, empty));
        emptyCol->addWidget(plainLabel(QStringLiteral("Try rescanning to find nearby Voltaro devices"), 15,
            QFont::Normal, pal.secondaryLabel, empty));
        col->addWidget(empty);
    }
    col->addStretch(1);

    // Actions.
    auto* actions = new QVBoxLayout();
    actions->setContentsMargins(20, 0, 20, 20);
    actions->setSpacing(12);
    auto* connectButton = new UnifiedButton(QStringLiteral("Connect"), QStringLiteral("link.circle.fill"), pal.green,
        UnifiedButton::Style::primary, UnifiedButton::Size::medium, body_);
    connectButton->setObjectName(QStringLiteral("connect"));
    connectButton->setEnabled(selected_ != nullptr);
    connect(connectButton, &QAbstractButton::clicked, this, [this] { connectSelected(); });
    auto* rescanButton = new UnifiedButton(QStringLiteral("Rescan"), QStringLiteral("arrow.clockwise.circle.fill"),
        pal.orange, UnifiedButton::Style::secondary, UnifiedButton::Size::medium, body_);
    rescanButton->setObjectName(QStringLiteral("rescan"));
    connect(rescanButton, &QAbstractButton::clicked, this, [this] { rescan(); });
    auto* pair = grid.compact ? static_cast<QBoxLayout*>(new QVBoxLayout()) : new QHBoxLayout();
    pair->setSpacing(12);
    pair->addWidget(connectButton);
    pair->addWidget(rescanButton);
    actions->addLayout(pair);
    auto* known = new UnifiedButton(QStringLiteral("Manage Known Devices"), QStringLiteral("list.bullet.circle"),
        pal.gray, UnifiedButton::Style::secondary, UnifiedButton::Size::medium, body_);
    known->setObjectName(QStringLiteral("known"));
    connect(known, &QAbstractButton::clicked, this, [this] {
        if (auto* host = PresentationHost::of(this))
            host->showSheet(new KnownDevicesView(), QStringLiteral("Known Devices"));
    });
    actions->addWidget(known);
    auto* cancel = new UnifiedButton(QStringLiteral("Cancel"), QStringLiteral("xmark.circle.fill"), pal.red,
        UnifiedButton::Style::secondary, UnifiedButton::Size::medium, body_);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (dismiss_)
            dismiss_();
    });
    actions->addWidget(cancel);
    col->addLayout(actions);

    column_->addWidget(body_, 1);
    body_->show();
    if (!focusName.isEmpty())
        if (auto* again = body_->findChild<QWidget*>(focusName))
            again->setFocus();
}

} // namespace voltaro
