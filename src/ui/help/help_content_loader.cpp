#include "ui/help/help_content_loader.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"

#include <QFile>
#include <algorithm>

namespace voltaro {

namespace {

std::optional<QByteArray> readContentFile(const QString& folder, const QString& name)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

HelpContentLoader& HelpContentLoader::shared()
{
    return AppContext::current().get<HelpContentLoader>();
}

HelpContentLoader::HelpContentLoader(QString contentFolder)
    : folder_(std::move(contentFolder))
{
    loadContent();
}

HelpContentLoader::~HelpContentLoader()
{
    *alive_ = false;
}

void HelpContentLoader::loadContent()
{
    // The content lives in the application's resources (memory), so the read costs nothing worth a
    // thread; it still happens on a later turn, and a loader gone by then publishes nothing.
    std::weak_ptr<bool> alive = alive_;
    MainQueue::post([this, alive] {
        if (!alive.lock())
            return;
        auto help = loadHelpSections();
        if (!help) {
            error = QStringLiteral("Failed to load help content: ") + help.error().message();
            isLoading = false;
            sections = std::vector<HelpSectionData> {HelpSectionData::fromJson(fallbackHelpSection())};
            return;
        }
        std::vector<HelpSectionData> list = std::move(help.value());
        if (auto notes = loadReleaseNotes())
            list.push_back(std::move(*notes));
        std::stable_sort(list.begin(), list.end(),
            [](const HelpSectionData& a, const HelpSectionData& b) { return a.order < b.order; });
        sections = std::move(list);
        isLoading = false;
        error = std::nullopt;
    });
}

Result<std::vector<HelpSectionData>> HelpContentLoader::loadHelpSections() const
{
    const auto data = readContentFile(folder_, QStringLiteral("help_content.json"));
    if (!data)
        return Error(ErrorKind::Io, QStringLiteral("help_content.json not found in the program's resources"), 1);
    try {
        const auto content = json::decodeDocument<HelpContentJSON>(*data);
        std::vector<HelpSectionData> result;
        for (const auto& section : content.sections)
            result.push_back(HelpSectionData::fromJson(section));
        return result;
    } catch (const json::DecodeError& e) {
        return Error(ErrorKind::Malformed, QString::fromStdString(e.what()));
    }
}

std::optional<HelpSectionData> HelpContentLoader::loadReleaseNotes() const
{
    const auto data = readContentFile(folder_, QStringLiteral("release_notes.json"));
    if (!data) {
        VoltaroLogger::important(
            QStringLiteral("Release notes not found in the program's resources — Help will render without them"),
            LogCategory::ui);
        return std::nullopt;
    }
    ReleaseNotesJSON notes;
    try {
        notes = json::decodeDocument<ReleaseNotesJSON>(*data);
    } catch (const json::DecodeError& e) {
        VoltaroLogger::important(QStringLiteral("Release notes failed to decode (") + QString::fromStdString(e.what())
                + QStringLiteral(") — Help will render without them"),
            LogCategory::ui);
        return std::nullopt;
    }
    std::vector<HelpCardJSON> cards;
    for (std::size_t i = 0; i < notes.groups.size(); ++i)
        cards.push_back(makeReleaseNotesCard(notes.groups[i], i));
    return HelpSectionData::fromJson(releaseNotesSection(std::move(cards)));
}

} // namespace voltaro
