/*
 * Builds a scrolling page of product cards from the catalogue, followed by a button to the whole
 * shop. The constructor makes all widgets once; afterwards only clicks run through the view. A
 * card calls openProductPage() and the button openShop(), and both pass an address and opener_ to
 * Shop::openAddress(). The static present() wraps a new view in a sheet and sizes it to the
 * screen.
 */
#include "ui/help/shop_view.h"

#include "common/site_address.h"
#include "ui/help/help_widget_parts.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/painting.h"
#include "ui/kit/palette.h"
#include "ui/shell/presentation_host.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// The product picture, or a grey block of the same height when the assets have none.
class ProductPicture : public QWidget {
public:
    // The fixed height keeps the cards' layout the same with or without a picture.
    ProductPicture(QString image, QWidget* parent)
        : QWidget(parent)
        , image_(std::move(image))
    {
        setFixedHeight(120);
        setMinimumWidth(120);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        if (IconRegistry::has(image_)) {
            const QPixmap pix
                = IconRegistry::pixmap(image_, QSize(120, 120), Palette::current().label, devicePixelRatioF());
            // A pixmap for a dense screen has more pixels than it covers in layout units: 240
            // pixels at a ratio of 2 cover 120. Centring needs the second figure. In a widget 300
            // wide, such a picture starts at about 150 - 60 = 90.
            const QSizeF s = pix.deviceIndependentSize();
            p.drawPixmap(QPointF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2), pix);
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(Palette::current().gray, 0.1));
        p.drawPath(roundedPath(r, 8));
    }

private:
    QString image_;
};

// Makes one card as a single button with the texts and the picture inside it. The parent owns the
// card. The accessible name and description repeat name, price and description, so the button can
// be announced as a whole.
QWidget* productCard(const ShowcaseProduct& product, std::function<void()> onTap, QWidget* parent)
{
    const Palette& pal = Palette::current();
    auto* card = new ContentButton(parent);
    card->setObjectName(QStringLiteral("product:") + product.id);
    card->setAccessibleName(product.name + QStringLiteral(", ") + Shop::priceText(product.price));
    card->setAccessibleDescription(product.description);
    card->setFocusRadius(20);
    card->paintBackground = [](QPainter& p, const QRectF& r) {
        // The painted panel is smaller than the button, which leaves room for the shadow. The
        // shadow is shifted 5 down, hence the larger gap of 10 at the bottom.
        const QRectF inner = r.adjusted(4, 2, -4, -10);
        paintSoftShadow(p, inner, 20, QColor(0, 0, 0, 26), 10, QPointF(0, 5));
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::current().material);
        p.drawPath(roundedPath(inner, 20));
    };
    auto* col = card->column();
    // Measured from the button's edge, not the panel's. Less the panel's insets of 4, 2, 4 and 10,
    // the content keeps 20 on all four sides, for example 30 - 10 at the bottom.
    col->setContentsMargins(24, 22, 24, 30);
    col->setSpacing(12);
    col->addWidget(new ProductPicture(product.imageName, card));
    auto* name = helpLabel(product.name, 22, QFont::DemiBold, pal.label, card);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    col->addWidget(name);
    auto* prices = new QHBoxLayout();
    prices->setSpacing(8);
    prices->addStretch(1);
    auto* price = helpLabel(Shop::priceText(product.price), 20, QFont::Bold, pal.label, card);
    price->setObjectName(QStringLiteral("price"));
    prices->addWidget(price);
    // The struck-out former price appears only for a product that has one. Without it the current
    // price stands alone, centred by the stretches on both sides.
    if (product.originalPrice) {
        auto* former = helpLabel(Shop::priceText(*product.originalPrice), 16, QFont::Normal, pal.secondaryLabel, card);
        former->setObjectName(QStringLiteral("formerPrice"));
        // font() gives no way to change the label's font in place, so a copy is altered and set
        // back.
        QFont f = former->font();
        f.setStrikeOut(true);
        former->setFont(f);
        prices->addWidget(former);
    }
    prices->addStretch(1);
    col->addLayout(prices);
    auto* description = helpLabel(product.description, 15, QFont::Normal, pal.secondaryLabel, card);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    description->setContentsMargins(10, 0, 10, 0);
    col->addWidget(description);
    // The card is also the context object, so the connection and the moved-in callback end with
    // the card.
    QObject::connect(card, &QAbstractButton::clicked, card, std::move(onTap));
    return card;
}

} // namespace

// Without a usable opener.open the system's opener takes the place of the whole argument, so a
// default-constructed view can still open pages.
ShopView::ShopView(UrlOpener opener, QWidget* parent)
    : QWidget(parent)
    , opener_(opener.open ? std::move(opener) : systemUrlOpener())
{
    const Palette& pal = Palette::current();
    setAutoFillBackground(true);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, pal.background);
    setPalette(bg);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Tab goes through what the area holds (the area follows the focus); the area is no stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content takes the width of the viewport, so the wrapped texts reflow with the window and
    // no sideways scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    // Created without a parent; the scroll area takes ownership in setWidget() at the end.
    auto* content = new QWidget();
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 20, 0, 30);
    col->setSpacing(25);

    auto* header = new QVBoxLayout();
    header->setSpacing(16);
    auto* title = helpLabel(QStringLiteral("Voltaro Products"), 30, QFont::Bold, pal.label, content);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    auto* intro = helpLabel(
        QStringLiteral("Voltaro is a smart hardware device that sits between your charger and device, giving you "
                       "complete control over when and how your devices charge. Extend your battery's lifespan by "
                       "preventing overcharging."),
        16, QFont::Normal, pal.secondaryLabel, content);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setContentsMargins(20, 0, 20, 0);
    header->addWidget(intro);
    col->addLayout(header);

    auto* cards = new QVBoxLayout();
    cards->setContentsMargins(20, 0, 20, 0);
    cards->setSpacing(30);
    // Each callback holds its own copy of the product, so it does not depend on the loop's
    // reference. Using this is fine because the cards are descendants of the view and go with it.
    for (const auto& product : Shop::products())
        cards->addWidget(productCard(
            product, [this, product] { openProductPage(product); }, content));
    col->addLayout(cards);

    auto* shop = new ContentButton(content);
    shop->setObjectName(QStringLiteral("browseAll"));
    shop->setAccessibleName(QStringLiteral("Browse All Products. ") + Shop::visitText());
    shop->setFocusRadius(12);
    shop->paintBackground = [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Palette::current().green);
        p.drawPath(roundedPath(r, 12));
    };
    auto* lines = shop->column();
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(8);
    auto* browse = helpLabel(QStringLiteral("Browse All Products"), 22, QFont::DemiBold, Qt::white, shop);
    browse->setAlignment(Qt::AlignCenter);
    lines->addWidget(browse);
    auto* visit = helpLabel(Shop::visitText(), 15, QFont::Normal, Qt::white, shop);
    visit->setAlignment(Qt::AlignCenter);
    lines->addWidget(visit);
    connect(shop, &QAbstractButton::clicked, this, [this] { openShop(); });
    auto* shopRow = new QHBoxLayout();
    shopRow->setContentsMargins(20, 0, 20, 0);
    shopRow->addWidget(shop);
    col->addLayout(shopRow);
    // Takes up the spare height when the sheet is taller than the content, so the cards are not
    // spread apart.
    col->addStretch(1);
    // Called last because QScrollArea expects the widget to have its layout already when it is
    // handed over.
    scroll->setWidget(content);
}

// An address that does not parse makes the click do nothing; no message is shown from here.
void ShopView::openProductPage(const ShowcaseProduct& product)
{
    Shop::openAddress(product.shopUrl, opener_);
}

void ShopView::openShop()
{
    Shop::openAddress(Shop::shopAddress(), opener_);
}

// The view is created without an opener and so uses the system's.
void ShopView::present(PresentationHost& host)
{
    auto* dialog = host.showSheet(new ShopView(), QStringLiteral("Voltaro Products"));
    // At least 80 % of the screen's height, as far as the screen allows.
    const QScreen* screen = host.screen();
    // The available geometry leaves out space taken by task bars and docks. A height of 1000 gives
    // 800; 700 gives 560, which the floor below raises to 600. With no screen known, 720 is used.
    const int height = screen ? int(screen->availableGeometry().height() * 0.8) : 720;
    dialog->resize(560, std::max(height, 600));
}

} // namespace voltaro
