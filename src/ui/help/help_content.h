#pragma once

#include "platform/format/json.h"
#include "ui/help/content_color.h"

#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace voltaro {

// The help file, "help_content.json".
struct HelpCardJSON;
struct HelpSectionJSON {
    QString id;
    QString title;
    QString systemImage;
    std::vector<QString> gradient;
    std::int64_t order = 0;
    std::vector<HelpCardJSON> cards;
    std::optional<std::vector<HelpSectionJSON>> subsections;

    json::Json toJson() const;
    static HelpSectionJSON fromJson(const json::Json& j);
};

struct HelpCardJSON {
    QString id;
    QString title;
    QString content;
    QString style;
    std::optional<std::vector<HelpSectionJSON>> subsections;

    json::Json toJson() const;
    static HelpCardJSON fromJson(const json::Json& j);
};

struct HelpContentJSON {
    QString version;
    QString lastUpdated;
    std::vector<HelpSectionJSON> sections;

    json::Json toJson() const;
    static HelpContentJSON fromJson(const json::Json& j);
};

// The release-notes file, "release_notes.json".
struct ReleaseNotesGroupJSON {
    QString title;
    QString style;
    std::vector<QString> items;

    json::Json toJson() const;
    static ReleaseNotesGroupJSON fromJson(const json::Json& j);
};

struct ReleaseNotesJSON {
    QString version;
    QString date;
    std::vector<ReleaseNotesGroupJSON> groups;

    json::Json toJson() const;
    static ReleaseNotesJSON fromJson(const json::Json& j);
};

enum class HelpCardStyle { info, success, warning, caution };
inline constexpr std::array<HelpCardStyle, 4> allHelpCardStyles {
    HelpCardStyle::info, HelpCardStyle::success, HelpCardStyle::warning, HelpCardStyle::caution};
// Exact, case-sensitive match of the raw value.
std::optional<HelpCardStyle> helpCardStyleFromRawValue(const QString& raw);
QString helpCardStyleRawValue(HelpCardStyle style);
ContentColor helpCardStyleAccent(HelpCardStyle style);
QString helpCardStyleSymbol(HelpCardStyle style);

struct HelpCardData;
// One help section as the screen draws it. Equal when the ids are equal.
struct HelpSectionData {
    QString id;
    QString title;
    QString systemImage;
    std::vector<ContentColor> gradient;
    std::int64_t order = 0;
    std::vector<HelpCardData> cards;
    std::vector<HelpSectionData> subsections;

    static HelpSectionData fromJson(const HelpSectionJSON& json);
    bool operator==(const HelpSectionData& other) const { return id == other.id; }
};

struct HelpCardData {
    QString id;
    QString title;
    QString content;
    HelpCardStyle style = HelpCardStyle::info;
    std::vector<HelpSectionData> subsections;

    static HelpCardData fromJson(const HelpCardJSON& json);
    bool operator==(const HelpCardData& other) const { return id == other.id; }
};

// The "What's New" card of the release-notes group at `index`.
HelpCardJSON makeReleaseNotesCard(const ReleaseNotesGroupJSON& group, std::size_t index);
HelpSectionJSON releaseNotesSection(std::vector<HelpCardJSON> cards);
// Shown instead of the help when its file cannot be read.
HelpSectionJSON fallbackHelpSection();

} // namespace voltaro
