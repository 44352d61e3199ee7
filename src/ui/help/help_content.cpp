#include "ui/help/help_content.h"

namespace voltaro {

json::Json HelpSectionJSON::toJson() const
{
    return json::Writer()
        .put("id", id)
        .put("title", title)
        .put("systemImage", systemImage)
        .put("gradient", gradient)
        .put("order", order)
        .put("cards", cards)
        .putOptional("subsections", subsections)
        .take();
}

HelpSectionJSON HelpSectionJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    HelpSectionJSON s;
    s.id = r.required<QString>("id");
    s.title = r.required<QString>("title");
    s.systemImage = r.required<QString>("systemImage");
    s.gradient = r.required<std::vector<QString>>("gradient");
    s.order = r.required<std::int64_t>("order");
    s.cards = r.required<std::vector<HelpCardJSON>>("cards");
    s.subsections = r.optional<std::vector<HelpSectionJSON>>("subsections");
    return s;
}

json::Json HelpCardJSON::toJson() const
{
    return json::Writer()
        .put("id", id)
        .put("title", title)
        .put("content", content)
        .put("style", style)
        .putOptional("subsections", subsections)
        .take();
}

HelpCardJSON HelpCardJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    HelpCardJSON c;
    c.id = r.required<QString>("id");
    c.title = r.required<QString>("title");
    c.content = r.required<QString>("content");
    c.style = r.required<QString>("style");
    c.subsections = r.optional<std::vector<HelpSectionJSON>>("subsections");
    return c;
}

json::Json HelpContentJSON::toJson() const
{
    return json::Writer().put("version", version).put("lastUpdated", lastUpdated).put("sections", sections).take();
}

HelpContentJSON HelpContentJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    return {r.required<QString>("version"), r.required<QString>("lastUpdated"),
        r.required<std::vector<HelpSectionJSON>>("sections")};
}

json::Json ReleaseNotesGroupJSON::toJson() const
{
    return json::Writer().put("title", title).put("style", style).put("items", items).take();
}

ReleaseNotesGroupJSON ReleaseNotesGroupJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    return {r.required<QString>("title"), r.required<QString>("style"), r.required<std::vector<QString>>("items")};
}

json::Json ReleaseNotesJSON::toJson() const
{
    return json::Writer().put("version", version).put("date", date).put("groups", groups).take();
}

ReleaseNotesJSON ReleaseNotesJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    return {r.required<QString>("version"), r.required<QString>("date"),
        r.required<std::vector<ReleaseNotesGroupJSON>>("groups")};
}

std::optional<HelpCardStyle> helpCardStyleFromRawValue(const QString& raw)
{
    for (HelpCardStyle style : allHelpCardStyles)
        if (helpCardStyleRawValue(style) == raw)
            return style;
    return std::nullopt;
}

QString helpCardStyleRawValue(HelpCardStyle style)
{
    switch (style) {
    case HelpCardStyle::info:
        return QStringLiteral("info");
    case HelpCardStyle::success:
        return QStringLiteral("success");
    case HelpCardStyle::warning:
        return QStringLiteral("warning");
    case HelpCardStyle::caution:
        return QStringLiteral("caution");
    }
    return QStringLiteral("info");
}

ContentColor helpCardStyleAccent(HelpCardStyle style)
{
    switch (style) {
    case HelpCardStyle::info:
        return ContentColor::blue;
    case HelpCardStyle::success:
        return ContentColor::green;
    case HelpCardStyle::warning:
        return ContentColor::red;
    case HelpCardStyle::caution:
        return ContentColor::orange;
    }
    return ContentColor::blue;
}

QString helpCardStyleSymbol(HelpCardStyle style)
{
    switch (style) {
    case HelpCardStyle::info:
        return QStringLiteral("info.circle.fill");
    case HelpCardStyle::success:
        return QStringLiteral("checkmark.circle.fill");
    case HelpCardStyle::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case HelpCardStyle::caution:
        return QStringLiteral("exclamationmark.circle.fill");
    }
    return QStringLiteral("info.circle.fill");
}

namespace {

std::vector<HelpSectionData> convertSections(const std::optional<std::vector<HelpSectionJSON>>& sections)
{
    std::vector<HelpSectionData> result;
    if (sections)
        for (const auto& s : *sections)
            result.push_back(HelpSectionData::fromJson(s));
    return result;
}

} // namespace

HelpSectionData HelpSectionData::fromJson(const HelpSectionJSON& json)
{
    HelpSectionData s;
    s.id = json.id;
    s.title = json.title;
    s.systemImage = json.systemImage;
    for (const QString& name : json.gradient)
        s.gradient.push_back(helpColor(name));
    s.order = json.order;
    for (const auto& card : json.cards)
        s.cards.push_back(HelpCardData::fromJson(card));
    s.subsections = convertSections(json.subsections);
    return s;
}

HelpCardData HelpCardData::fromJson(const HelpCardJSON& json)
{
    return {json.id, json.title, json.content, helpCardStyleFromRawValue(json.style).value_or(HelpCardStyle::info),
        convertSections(json.subsections)};
}

HelpCardJSON makeReleaseNotesCard(const ReleaseNotesGroupJSON& group, std::size_t index)
{
    QStringList lines;
    for (const QString& item : group.items)
        lines << QStringLiteral("• ") + item;
    return {QStringLiteral("release-notes-%1").arg(index), group.title, lines.join(QLatin1Char('\n')), group.style,
        std::nullopt};
}

HelpSectionJSON releaseNotesSection(std::vector<HelpCardJSON> cards)
{
    return {QStringLiteral("releaseNotes"), QStringLiteral("What's New"), QStringLiteral("sparkles"),
        {QStringLiteral("purple"), QStringLiteral("pink")}, 6, std::move(cards), std::nullopt};
}

HelpSectionJSON fallbackHelpSection()
{
    HelpCardJSON card {QStringLiteral("error"), QStringLiteral("Content Loading Error"),
        QStringLiteral("Unable to load help content. Please check your connection and restart the app."),
        QStringLiteral("warning"), std::nullopt};
    return {QStringLiteral("fallback"), QStringLiteral("Help Content"), QStringLiteral("questionmark.circle"),
        {QStringLiteral("blue"), QStringLiteral("purple")}, 0, {card}, std::nullopt};
}

} // namespace voltaro
