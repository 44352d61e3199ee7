/*
 * Keeps track of where the user is in the help: the selected section, the stack of opened
 * subsections, the open cards and the width of the category column. User actions edit the state
 * through change(), which publishes the result once and narrows the column when a subsection
 * opens. Sections, loading flag and error are read from the loader when needed and not copied into
 * the state.
 */
#include "ui/help/help_browser_model.h"

namespace voltaro {

HelpBrowserModel::HelpBrowserModel(HelpContentLoader& loader)
    : loader_(loader)
{
}

HelpBrowserModel::Body HelpBrowserModel::body() const
{
    if (loader_.isLoading.get())
        return Body::loading;
    if (loader_.error.get())
        return Body::error;
    return Body::browser;
}

std::optional<HelpSectionData> HelpBrowserModel::currentSection() const
{
    // An open subsection wins over the selected section. An id that matches no loaded section
    // gives an empty result.
    if (!state->navigationStack.empty())
        return state->navigationStack.back();
    for (const auto& section : loader_.sections.get())
        if (section.id == state->selectedSectionId)
            return section;
    return std::nullopt;
}

void HelpBrowserModel::change(const std::function<void(State&)>& edit)
{
    State next = state.get();
    // The depth is compared across the edit, so opening a subsection narrows the column while
    // going back to an empty stack leaves its width alone.
    const std::size_t depthBefore = next.navigationStack.size();
    edit(next);
    // Going into a subsection narrows the column to make room.
    if (next.navigationStack.size() != depthBefore && !next.navigationStack.empty())
        next.isCategoriesExpanded = false;
    state.setIfChanged(std::move(next));
}

void HelpBrowserModel::onAppear()
{
    change([this](State& s) {
        const auto& sections = loader_.sections.get();
        // The default id stands for whichever section comes first. A section the user chose is
        // kept, and with no sections loaded the default stays for a later appearance.
        if (s.selectedSectionId == QLatin1String("gettingStarted") && !sections.empty())
            s.selectedSectionId = sections.front().id;
        s.isCategoriesExpanded = true;
    });
}

void HelpBrowserModel::chipTapped(const QString& sectionId)
{
    const auto& sections = loader_.sections.get();
    const bool first = !sections.empty() && sections.front().id == sectionId;
    // With the column narrowed, the first chip only widens it again; a second tap then selects its
    // section. The other chips select at once.
    if (first && !state->isCategoriesExpanded) {
        change([](State& s) { s.isCategoriesExpanded = true; });
        return;
    }
    selectSection(sectionId);
}

void HelpBrowserModel::columnTapped()
{
    change([](State& s) { s.isCategoriesExpanded = !s.isCategoriesExpanded; });
}

void HelpBrowserModel::selectSection(const QString& sectionId)
{
    change([&](State& s) {
        s.selectedSectionId = sectionId;
        s.navigationStack.clear();
        s.expandedCards.clear();
        s.isCategoriesExpanded = false;
    });
}

void HelpBrowserModel::openSubsection(const HelpSectionData& subsection)
{
    change([&](State& s) { s.navigationStack.push_back(subsection); });
}

void HelpBrowserModel::returnToCategories()
{
    change([](State& s) {
        s.navigationStack.clear();
        s.expandedCards.clear();
    });
}

void HelpBrowserModel::toggleCard(const HelpCardData& card)
{
    if (card.subsections.empty())
        return;
    change([&](State& s) {
        if (s.expandedCards.contains(card.id))
            s.expandedCards.remove(card.id);
        else
            s.expandedCards.insert(card.id);
    });
}

void HelpBrowserModel::retryLoading()
{
    // body() tests loading first, so setting it before the error is cleared keeps the browser from
    // appearing in between.
    loader_.isLoading = true;
    loader_.error = std::nullopt;
    loader_.loadContent();
}

void HelpBrowserModel::showSupportForm()
{
    change([](State& s) { s.showingSupportForm = true; });
}

void HelpBrowserModel::dismissSupportForm()
{
    change([](State& s) { s.showingSupportForm = false; });
}

QString HelpBrowserModel::versionStripText(const std::optional<QString>& version)
{
    // The text is trimmed only for the test, and the check for a missing version comes first, so
    // an empty optional is not read.
    const QString shown = (!version || version->trimmed().isEmpty()) ? QStringLiteral("—") : *version;
    return QStringLiteral("Voltaro for Linux, v. %1").arg(shown);
}

} // namespace voltaro
