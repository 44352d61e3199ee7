#pragma once

#include "ui/control/cards/card_surface.h"
#include "ui/help/product_showcase.h"

#include <optional>

class QVBoxLayout;

namespace voltaro {

class ContentButton;

// The control screen's product card. Without a running engine and with the selected device's
// sound alarm on, it shows the maker's three dongles (a click on one opens its page, elsewhere the
// product list); otherwise a built-in placeholder banner. Worked out afresh on every refresh from
// the engine, the settings and the card's width.
class ProductShowcaseBanner : public CardSurface {
    Q_OBJECT
public:
    explicit ProductShowcaseBanner(UrlOpener opener = {}, QWidget* parent = nullptr);

    void setInputs(const QVariantMap& inputs) override;
    // Fixes the mode instead of reading the engine and the settings (screenshots, tests).
    void setShowcaseOverride(std::optional<bool> showcase);
    bool isShowcase() const { return showcase_; }
    QWidget* part(const QString& name) const; // "mainArea", "tile:<title>"

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void applyTheme() override;

private:
    bool readSoundAlertMode() const;
    void rebuild();

    UrlOpener opener_;
    std::optional<bool> override_;
    bool showcase_ = false;
    bool built_ = false;
    bool builtShowcase_ = false;
    bool builtCompact_ = false;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
};

} // namespace voltaro
