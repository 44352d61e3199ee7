#include "ui/help/help_screens.h"

#include "platform/storage/user_defaults.h"
#include "ui/control/control_parts.h"
#include "ui/help/did_you_know_card.h"
#include "ui/help/fleet_intro_splash.h"
#include "ui/help/help_view.h"
#include "ui/help/product_showcase_banner.h"
#include "ui/help/shop_view.h"
#include "ui/kit/palette.h"
#include "ui/kit/screenshot_sink.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/tab_pages.h"

#include <QVBoxLayout>

namespace voltaro {

void registerHelpScreens()
{
    TabPages::registerScreen(
        TabTag::help, [](QWidget* parent) { return new HelpView(HelpContentLoader::shared(), parent); });
    ControlParts::registerCard(
        QStringLiteral("DidYouKnowCard"), [](ControlScreenState&, QWidget* parent) -> ControlCard* {
            return new DidYouKnowCard(DidYouKnowContentLoader::shared(), parent);
        });
    ControlParts::registerCard(QStringLiteral("PromoBannerView"),
        [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new ProductShowcaseBanner({}, parent); });
    FleetPresenters::shared().introSplash
        = [](std::function<void()> onGetStarted, std::function<void()> onDismiss, QWidget* parent) -> QWidget* {
        return new FleetIntroSplashView(std::move(onGetStarted), std::move(onDismiss), parent);
    };
}

namespace {

// A card on the window background, the way the control screen shows it.
std::unique_ptr<QWidget> onBackground(QWidget* card, int width)
{
    auto panel = std::make_unique<QWidget>();
    panel->setAutoFillBackground(true);
    QPalette bg = panel->palette();
    bg.setColor(QPalette::Window, Palette::current().background);
    panel->setPalette(bg);
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(16, 16, 16, 16);
    card->setParent(panel.get());
    layout->addWidget(card);
    layout->addStretch(1);
    panel->resize(width, card->sizeHint().height() + 40);
    panel->setFocusPolicy(Qt::StrongFocus); // holds focus, so no control shows a focus ring
    return panel;
}

} // namespace

void renderHelpScreenshots(ScreenshotSink& sink)
{
    {
        HelpView view;
        view.setVersionForDisplay(QStringLiteral("2.4.1"));
        view.resize(1000, 900);
        view.show();
        sink.advance(0.1);
        if (QWidget* focused = view.focusWidget())
            focused->clearFocus(); // no focus ring in the picture
        sink.save(&view, QStringLiteral("help"));
        // A card with subsections opened, then one of them.
        const auto section = view.model().currentSection();
        if (section) {
            for (const auto& card : section->cards)
                if (!card.subsections.empty()) {
                    view.model().toggleCard(card);
                    sink.save(&view, QStringLiteral("help-card-open"));
                    view.model().openSubsection(card.subsections.front());
                    sink.save(&view, QStringLiteral("help-subsection"));
                    break;
                }
        }
        view.hide();
    }
    {
        HelpContentLoader broken(QStringLiteral(":/no-such-content"));
        HelpView view(broken);
        view.resize(800, 700);
        view.show();
        sink.advance(0.1);
        sink.save(&view, QStringLiteral("help-error"));
        view.hide();
    }

    auto& defaults = UserDefaults::standard();
    const bool hadExpanded = defaults.contains(DidYouKnowCardModel::expandedKey);
    const bool wasExpanded = defaults.boolForKey(DidYouKnowCardModel::expandedKey);
    for (const bool expanded : {false, true}) {
        defaults.set(DidYouKnowCardModel::expandedKey, expanded);
        auto* card = new DidYouKnowCard();
        auto panel = onBackground(card, 560);
        panel->show();
        panel->setFocus();
        sink.advance(0.1);
        panel->resize(560, card->sizeHint().height() + 40);
        sink.save(
            panel.get(), expanded ? QStringLiteral("facts-card-expanded") : QStringLiteral("facts-card-collapsed"));
    }
    if (hadExpanded)
        defaults.set(DidYouKnowCardModel::expandedKey, wasExpanded);
    else
        defaults.removeObject(DidYouKnowCardModel::expandedKey);

    for (const auto& [showcase, width, name] : {std::tuple {true, 560, "showcase-banner"},
             std::tuple {true, 380, "showcase-banner-compact"}, std::tuple {false, 560, "showcase-placeholder"}}) {
        auto* banner = new ProductShowcaseBanner();
        banner->setShowcaseOverride(showcase);
        auto panel = onBackground(banner, width);
        panel->show();
        panel->setFocus();
        sink.advance(0.1);
        panel->resize(width, banner->sizeHint().height() + 40);
        sink.save(panel.get(), QString::fromLatin1(name));
    }

    {
        ShopView shop;
        shop.resize(560, 1900);
        shop.show();
        sink.save(&shop, QStringLiteral("shop"));
    }
    for (const auto& [width, height, name] :
        {std::tuple {900, 800, "fleet-intro"}, std::tuple {420, 520, "fleet-intro-short"}}) {
        FleetIntroSplashView splash([] {}, [] {});
        splash.resize(width, height);
        splash.show();
        sink.save(&splash, QString::fromLatin1(name));
    }
}

} // namespace voltaro
