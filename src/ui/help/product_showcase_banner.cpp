/*
 * Fills a card with one of two widget trees, clickable product tiles or a placeholder, in one of
 * two size classes. The constructor, new inputs, a mode override, a resize, showing the card and a
 * theme change all lead to rebuild(). It works out the mode and the size class and returns early
 * when what is built already matches both; otherwise it drops the old tree and makes a new one.
 * Clicks leave through the ProductShowcase functions, which are handed opener_.
 */
#include "ui/help/product_showcase_banner.h"

#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "ui/help/help_widget_parts.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace voltaro {

// Only opener.open is tested: when it is empty, the whole opener, canOpen included, is replaced by
// the system's. The layout in column_ has to exist before rebuild() runs, because the content is
// added to it.
ProductShowcaseBanner::ProductShowcaseBanner(UrlOpener opener, QWidget* parent)
    : CardSurface(parent)
    , opener_(opener.open ? std::move(opener) : systemUrlOpener())
{
    setAccessibleName(QStringLiteral("Voltaro devices"));
    setCornerRadius(16);
    setShadow(0.15, 8, 4);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kShadowMargin, kShadowMargin / 2, kShadowMargin, kShadowMargin);
    rebuild();
}

// The map is left unread. The mode comes straight from the engine and the settings, so a call here
// is merely a prompt to look again.
void ProductShowcaseBanner::setInputs(const QVariantMap&)
{
    rebuild();
}

// An empty value lifts the override, and the mode is read from the engine and the settings again.
void ProductShowcaseBanner::setShowcaseOverride(std::optional<bool> showcase)
{
    override_ = showcase;
    rebuild();
}

QWidget* ProductShowcaseBanner::part(const QString& name) const
{
    return findChild<QWidget*>(name);
}

// A resize can come in many small steps. While the size class and the mode stay the same, a step
// costs only the comparison in rebuild() and keeps the widgets.
void ProductShowcaseBanner::resizeEvent(QResizeEvent* event)
{
    CardSurface::resizeEvent(event);
    rebuild();
}

// The mode may have changed while the card was hidden, so it is checked again when the card
// appears.
void ProductShowcaseBanner::showEvent(QShowEvent* event)
{
    CardSurface::showEvent(event);
    rebuild();
}

// Label colours are fixed when the widgets are built, and a new theme changes neither mode nor
// size class. Clearing built_ gets past the early return in rebuild(). Before the constructor has
// made column_ there is nothing to recolour.
void ProductShowcaseBanner::applyTheme()
{
    if (column_) {
        built_ = false;
        rebuild();
    }
}

bool ProductShowcaseBanner::readSoundAlertMode() const
{
    if (override_)
        return *override_;
    // Stays empty when there is no current engine, which is kept apart from an engine that exists
    // but is not running.
    std::optional<ProductShowcase::EngineReading> reading;
    if (const auto engine = MainEngineService::currentEngine())
        reading = ProductShowcase::EngineReading {engine->controlEngineRunning.get(), engine->currentSelectedDevice};
    // One flag per settings entry, in the order of the list, so that a flag keeps the position of
    // its entry.
    std::vector<bool> alarms;
    for (const auto& s : SettingsStore::shared().settings())
        alarms.push_back(s.soundAlarmWhenTargetReached);
    return ProductShowcase::isSoundAlertMode(reading, alarms);
}

void ProductShowcaseBanner::rebuild()
{
    showcase_ = readSoundAlertMode();
    // The shadow margins on both sides do not count as card width. With 399 px left between them
    // the card is compact, with 400 px it is not.
    const bool compact = (width() - 2 * kShadowMargin) < 400;
    if (built_ && builtShowcase_ == showcase_ && builtCompact_ == compact)
        return;
    built_ = true;
    builtShowcase_ = showcase_;
    builtCompact_ = compact;

    // Rebuilt only when the mode or the size class changes, never from inside its own click.
    if (content_) {
        // deleteLater() leaves the old tree alive until control is back in the event loop. Hiding
        // it first keeps it from being seen, or given room by the layout, beside the new one.
        content_->hide();
        content_->deleteLater();
    }
    const Palette& pal = Palette::current();
    // The two widths merely stand for the two size classes, so the sizes agree with the compact
    // flag that was compared above.
    const auto sizes = ProductShowcase::sizesForWidth(compact ? 0 : 400);
    const QColor tint = showcase_ ? pal.green : pal.blue;
    setTint(tint);

    content_ = new QWidget(this);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(12);

    auto* header = new QHBoxLayout();
    if (showcase_) {
        auto* lines = new QVBoxLayout();
        lines->setSpacing(2);
        auto* title = helpLabel(
            QStringLiteral("Get a Voltaro Device"), int(sizes.headerTitleFont), QFont::DemiBold, pal.label, content_);
        title->setAlignment(Qt::AlignCenter);
        auto* sub
            = helpLabel(QStringLiteral("for full app performance"), 12, QFont::Normal, pal.secondaryLabel, content_);
        sub->setAlignment(Qt::AlignCenter);
        lines->addWidget(title);
        lines->addWidget(sub);
        header->addLayout(lines);
        header->addStretch(1);
    } else {
        header->setSpacing(8);
        auto* symbol = new SymbolBadge(0, 16, content_);
        symbol->set(QStringLiteral("rectangle.and.text.magnifyingglass"), {}, pal.blue);
        header->addWidget(symbol);
        header->addWidget(helpLabel(
            QStringLiteral("Advertisement"), int(sizes.headerTitleFont), QFont::DemiBold, pal.label, content_));
        header->addStretch(1);
        auto* badge = helpLabel(QStringLiteral("Ad"), 11, QFont::Normal, pal.secondaryLabel, content_);
        badge->setContentsMargins(6, 2, 6, 2);
        badge->setAutoFillBackground(true);
        QPalette bp = badge->palette();
        // The automatic background fill paints with the Window colour, so the badge gets its tint
        // through its own palette.
        bp.setColor(QPalette::Window, withOpacity(pal.secondaryLabel, 0.2));
        badge->setPalette(bp);
        header->addWidget(badge);
    }
    col->addLayout(header);

    auto* area = new ContentButton(content_);
    area->setObjectName(QStringLiteral("mainArea"));
    area->setAccessibleName(showcase_ ? QStringLiteral("Voltaro products") : QStringLiteral("Advertisement"));
    area->setFocusRadius(12);
    area->setFixedHeight(int(sizes.mainAreaHeight));
    // The closures below keep the mode this tree was built for, whatever showcase_ becomes later.
    const bool showcase = showcase_;
    area->paintBackground = [showcase, tint](QPainter& p, const QRectF& r) {
        const Palette& c = Palette::current();
        QLinearGradient g(r.topLeft(), r.bottomRight());
        if (showcase) {
            g.setColorAt(0, withOpacity(c.green, 0.1));
            g.setColorAt(0.5, withOpacity(c.blue, 0.1));
            g.setColorAt(1, withOpacity(c.purple, 0.05));
        } else {
            g.setColorAt(0, withOpacity(c.blue, 0.1));
            g.setColorAt(0.5, withOpacity(c.purple, 0.1));
            g.setColorAt(1, withOpacity(c.green, 0.05));
        }
        p.setPen(QPen(withOpacity(tint, showcase ? 0.3 : 0.2), 1));
        p.setBrush(g);
        // A 1 px pen is centred on its path. Moving the outline in by half a pixel keeps the whole
        // stroke inside the button.
        p.drawPath(roundedPath(r.adjusted(0.5, 0.5, -0.5, -0.5), 12));
    };
    connect(area, &QAbstractButton::clicked, this,
        [this, showcase] { ProductShowcase::handleBannerTap(showcase, opener_); });
    if (!showcase_) {
        // A placeholder shows nothing that a click could open: no keyboard stop for it.
        area->setFocusPolicy(Qt::NoFocus);
        area->setCursor(Qt::ArrowCursor);
    }
    auto* inner = area->row();
    inner->setContentsMargins(8, 8, 8, 8);
    inner->setSpacing(int(sizes.tileSpacing));
    inner->addStretch(1);
    if (showcase_) {
        for (const auto& tile : ProductShowcase::tiles()) {
            // The tiles are buttons of their own within the area, so a tile emits its own clicked
            // signal and opens its own page.
            auto* button = new ContentButton(area);
            button->setObjectName(QStringLiteral("tile:") + tile.title);
            button->setAccessibleName(tile.title + QStringLiteral(", ") + tile.subtitle);
            auto* t = button->column();
            t->setContentsMargins(4, 2, 4, 2);
            t->setSpacing(4);
            const QColor tileColor = pal.named(tile.colorName);
            auto* icon = new SymbolBadge(int(sizes.tileIconCircle), int(sizes.tileIconBox), button);
            icon->set(tile.image, {withOpacity(tileColor, 0.1)}, pal.label);
            t->addWidget(icon, 0, Qt::AlignHCenter);
            auto* title = helpLabel(tile.title, int(sizes.tileTitleFont), QFont::DemiBold, pal.label, button);
            title->setAlignment(Qt::AlignCenter);
            t->addWidget(title);
            auto* sub
                = helpLabel(tile.subtitle, int(sizes.tileSubtitleFont), QFont::Normal, pal.secondaryLabel, button);
            sub->setAlignment(Qt::AlignCenter);
            t->addWidget(sub);
            // The tile is captured by value because the vector returned by tiles() is gone after
            // the loop, while the click comes later.
            connect(
                button, &QAbstractButton::clicked, this, [this, tile] { ProductShowcase::openTile(tile, opener_); });
            inner->addWidget(button);
        }
    } else {
        auto* stack = new QVBoxLayout();
        stack->setSpacing(6);
        auto* target = new SymbolBadge(0, int(sizes.placeholderSymbolFont), area);
        target->set(QStringLiteral("target"), {}, withOpacity(pal.blue, 0.7));
        stack->addWidget(target, 0, Qt::AlignHCenter);
        auto* title = helpLabel(QStringLiteral("Google AdMob Banner"), int(sizes.placeholderTitleFont), QFont::Medium,
            withOpacity(pal.label, 0.8), area);
        title->setAlignment(Qt::AlignCenter);
        stack->addWidget(title);
        auto* size = helpLabel(
            sizes.placeholderSizeText, int(sizes.placeholderSizeFont), QFont::Normal, pal.secondaryLabel, area);
        size->setObjectName(QStringLiteral("placeholderSize"));
        size->setAlignment(Qt::AlignCenter);
        stack->addWidget(size);
        inner->addLayout(stack);
    }
    inner->addStretch(1);
    col->addWidget(area);
    // Adding the content to the layout also makes it appear when the card is already visible; a
    // child widget created at that point would otherwise stay hidden.
    column_->addWidget(content_);
    update();
}

} // namespace voltaro
