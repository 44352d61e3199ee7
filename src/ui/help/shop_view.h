#pragma once

#include "ui/help/product_showcase.h"

#include <QWidget>

namespace voltaro {

class PresentationHost;

// The built-in product showcase: a header, one card per catalogue product (a click opens its page)
// and a button to the whole shop. Nothing is requested or sold here.
class ShopView : public QWidget {
    Q_OBJECT
public:
    explicit ShopView(UrlOpener opener = {}, QWidget* parent = nullptr);

    void openProductPage(const ShowcaseProduct& product);
    void openShop();

    // Shows the shop as a sheet of the window `host` belongs to.
    static void present(PresentationHost& host);

private:
    UrlOpener opener_;
};

} // namespace voltaro
