/*
 * Draws the fleet card and builds it anew when what it shows changes. The subscriptions, the
 * button in the corner and a click on a collapsed card lead to rebuild(), which asks the model for
 * the mode, replaces the card's widgets and remembers the mode in shown_. Handlers change the
 * model first and rebuild second, because the new card is read from the model. The card's
 * background and border are not widgets: paintEvent() draws them behind card_, following its
 * geometry.
 */
#include "ui/fleet/fleet_promo_banner.h"

#include "common/notification_names.h"
#include "fleet/fleet_summary.h"
#include "platform/runtime/notification_center.h"
#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace voltaro {

using namespace FleetWidgets;

namespace {

QLabel* badge(const QString& symbolName, QWidget* parent)
{
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 80 × 80 pixels, while the circle is still drawn as 40 × 40. The 18-pixel symbol is centred
    // at (40 − 18) / 2 = 11.
    QPixmap pixmap(QSize(40, 40) * parent->devicePixelRatioF());
    pixmap.setDevicePixelRatio(parent->devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    {
        // The painter has a scope of its own because it must finish before the pixmap is handed to
        // the label.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 40);
        g.setColorAt(0, QColor::fromRgbF(0.31f, 0.659f, 0.961f));
        g.setColorAt(1, QColor::fromRgbF(0.082f, 0.396f, 0.753f));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0, 0, 40, 40));
        p.drawPixmap(11, 11, IconRegistry::pixmap(symbolName, QSize(18, 18), Qt::white, parent->devicePixelRatioF()));
    }
    auto* l = new QLabel(parent);
    l->setPixmap(pixmap);
    l->setFixedSize(40, 40);
    return l;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(14);
    f.setWeight(QFont::DemiBold);
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 6px 0 0 0; }")
                         .arg(Palette::current().blue.name()));
    return b;
}

} // namespace

FleetPromoBanner::FleetPromoBanner(
    QString message, std::function<void()> onSetUp, bool persistent, bool insetsOwnMargins, QWidget* parent)
    : QWidget(parent)
    , message_(std::move(message))
    , onSetUp_(std::move(onSetUp))
    , insets_(insetsOwnMargins)
    , model_(persistent)
{
    outer_ = new QVBoxLayout(this);
    outer_->setSpacing(0);
    // outer_ must exist before the subscriptions, as rebuild() fills it. The constructor does not
    // call rebuild() itself; building is left to these callbacks.
    linkSubscription_ = FleetLinkState::shared().isLinked.subscribe([this](bool) { rebuild(); });
    countsSubscription_ = FleetSummary::shared().counts.subscribe([this](const auto&) { rebuild(); });
    // Coming back to the foreground brings the counts up to date.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && shown_ == FleetPromoBannerModel::Mode::status)
            FleetSummary::shared().refresh(true);
    });
}

FleetPromoBanner::~FleetPromoBanner()
{
    linkSubscription_.reset();
    countsSubscription_.reset();
}

void FleetPromoBanner::rebuild()
{
    const auto mode = model_.mode();
    // Counts are requested when the card turns into the status card, not on later rebuilds in that
    // mode, so showing new counts does not ask for them again.
    if (mode == FleetPromoBannerModel::Mode::status && shown_ != mode)
        FleetSummary::shared().refresh(false);
    shown_ = mode;
    clear(outer_);
    card_ = nullptr;
    // Left, top and right get the inset, the bottom does not. With no card to show, all four are
    // zero and the banner asks for no space.
    const int inset = insets_ && mode != FleetPromoBannerModel::Mode::none ? 12 : 0;
    outer_->setContentsMargins(inset, inset, inset, 0);
    if (mode == FleetPromoBannerModel::Mode::none) {
        updateGeometry();
        return;
    }
    card_ = new QWidget(this);
    const bool collapsed = mode == FleetPromoBannerModel::Mode::status && model_.collapsed();
    auto* row = new QHBoxLayout(card_);
    // The 44-pixel button sets the least height: 44 + 2 + 2 = 48 when collapsed, 44 + 12 + 12 = 68
    // otherwise.
    row->setContentsMargins(16, collapsed ? 2 : 12, 4, collapsed ? 2 : 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* close = new IconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss"), card_);
    close->setFixedSize(44, 44);
    close->setSymbolColor(Palette::current().secondaryLabel);
    if (mode == FleetPromoBannerModel::Mode::promotion) {
        row->addWidget(badge(QStringLiteral("icloud.fill"), card_), 0, Qt::AlignTop);
        texts->addWidget(
            label(QStringLiteral("Control this computer’s charging from any browser"), card_, 15, QFont::DemiBold));
        texts->addWidget(label(message_, card_, 13, QFont::Normal, QStringLiteral("secondaryLabel")));
        auto* setUp = linkButton(QStringLiteral("Set it up"), card_);
        connect(setUp, &QPushButton::clicked, this, [this] {
            if (onSetUp_)
                onSetUp_();
        });
        texts->addWidget(setUp, 0, Qt::AlignLeft);
        // rebuild() removes the very button whose click is being handled. This works because
        // clear() leaves the deletion to the event loop instead of doing it on the spot.
        connect(close, &QAbstractButton::clicked, this, [this] {
            model_.dismiss();
            rebuild();
        });
    } else {
        row->addWidget(badge(QStringLiteral("checkmark.icloud.fill"), card_), 0, Qt::AlignTop);
        texts->addWidget(label(QStringLiteral("Voltaro Fleet"), card_, 15, QFont::DemiBold));
        // Without counts the row is left out; when they arrive, the subscription rebuilds the card
        // with it.
        if (const auto counts = FleetSummary::shared().counts.get()) {
            auto* countsRow = new QHBoxLayout();
            countsRow->setSpacing(12);
            countsRow->setContentsMargins(0, 2, 0, 0);
            for (const auto& l : FleetPromoBannerModel::countLabels(
                     counts->total, counts->charging, counts->paused, counts->unavailable)) {
                auto* item = label(l.text, card_, 12, QFont::Medium,
                    l.kind == QLatin1String("charging") ? QStringLiteral("green") : QStringLiteral("secondaryLabel"));
                // Apart from the total, the labels show a bare number, so the accessible name
                // carries the words, such as "2 charging".
                item->setAccessibleName(l.accessibleText);
                item->setWordWrap(false);
                countsRow->addWidget(item);
            }
            countsRow->addStretch();
            texts->addLayout(countsRow);
        }
        if (!collapsed) {
            texts->addWidget(
                label(QStringLiteral("This computer is on your dashboard. You can see its battery and change "
                                     "its charge limit from any browser."),
                    card_, 13, QFont::Normal, QStringLiteral("secondaryLabel")));
            auto* open = linkButton(QStringLiteral("Open dashboard"), card_);
            connect(open, &QPushButton::clicked, this,
                [] { NotificationCenter::shared().post(Notifications::showFleetDashboard); });
            texts->addWidget(open, 0, Qt::AlignLeft);
        }
        close->setSymbol(collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"));
        close->setAccessibleName(collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse"));
        connect(close, &QAbstractButton::clicked, this, [this] {
            model_.toggleCollapsed();
            rebuild();
        });
    }
    row->addLayout(texts, 1);
    row->addWidget(close, 0, Qt::AlignTop);
    outer_->addWidget(card_);
    updateGeometry();
    update();
}

void FleetPromoBanner::paintEvent(QPaintEvent*)
{
    if (!card_)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel pen is centred on its path, so half a pixel is taken off each side. A card from
    // x = 12 to 748 gets its lines at 12.5 and 747.5, which fill whole pixels and stay inside the
    // card.
    const QRectF r = QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p.fillPath(path, Palette::current().secondaryBackground);
    p.setPen(QPen(Palette::current().separator, 1));
    p.drawPath(path);
}

// The buttons handle their own clicks; those on labels and empty parts of the card are ignored
// there and travel up to here. The position and the card's geometry are both in this widget's
// coordinates, so they compare directly.
void FleetPromoBanner::mouseReleaseEvent(QMouseEvent* event)
{
    // A click anywhere on a collapsed status card expands it.
    if (shown_ == FleetPromoBannerModel::Mode::status && card_ && card_->geometry().contains(event->pos())
        && model_.collapsed()) {
        model_.cardClicked();
        rebuild();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void FleetPromoBanner::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // paintEvent() reads the current palette each time, so a repaint is enough to recolour the
    // background and border.
    if (event->type() == QEvent::PaletteChange)
        update();
}

} // namespace voltaro
