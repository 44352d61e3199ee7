#pragma once

#include "platform/runtime/published.h"
#include "ui/help/help_content_loader.h"

#include <QSet>
#include <QString>
#include <optional>
#include <vector>

namespace voltaro {

// The help screen without its widgets: the category column, the chosen section, the cards that
// are open, the subsections opened from cards, and the support form's presentation.
class HelpBrowserModel {
public:
    struct State {
        QString selectedSectionId = QStringLiteral("gettingStarted");
        QSet<QString> expandedCards {};
        std::vector<HelpSectionData> navigationStack {}; // innermost last
        bool isCategoriesExpanded = true;
        bool showingSupportForm = false;
        bool operator==(const State&) const = default;
    };
    enum class Body { loading, error, browser };

    explicit HelpBrowserModel(HelpContentLoader& loader = HelpContentLoader::shared());

    HelpContentLoader& loader() { return loader_; }
    Published<State> state {State {}};

    Body body() const;
    // The innermost open subsection, else the selected top-level section, else none.
    std::optional<HelpSectionData> currentSection() const;
    bool isExpanded(const HelpCardData& card) const { return state->expandedCards.contains(card.id); }

    // Each time the screen comes on screen.
    void onAppear();
    void chipTapped(const QString& sectionId);
    // A click on the category column outside the chips.
    void columnTapped();
    void selectSection(const QString& sectionId);
    void openSubsection(const HelpSectionData& subsection);
    // "Back to Categories".
    void returnToCategories();
    // A card with subsections opens or closes its list; other cards do nothing.
    void toggleCard(const HelpCardData& card);
    void retryLoading();
    void showSupportForm();
    void dismissSupportForm();

    // The version strip: "Voltaro for Linux, v. " and the version, or an em dash when the version
    // is missing or blank (a version with spaces around it is shown as it is).
    static QString versionStripText(const std::optional<QString>& version);

private:
    void change(const std::function<void(State&)>& edit);

    HelpContentLoader& loader_;
};

} // namespace voltaro
