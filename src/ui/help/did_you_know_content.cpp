/*
 * Turns the bundled JSON file of facts into models for the card and publishes the outcome through
 * facts, isLoading and error. loadContent() queues the work on the main queue, where loadFacts()
 * reads and decodes the file and returns either the facts or an error. Observers react to each
 * published value separately, so the order of the assignments matters.
 */
#include "ui/help/did_you_know_content.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"

#include <QFile>

namespace voltaro {

json::Json VoltaroFactJSON::toJson() const
{
    return json::Writer()
        .put("id", id)
        .put("title", title)
        .put("fact", fact)
        .put("icon", icon)
        .put("color", color)
        .take();
}

VoltaroFactJSON VoltaroFactJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    // The values fill the members by position. As all five are strings, a changed order here or in
    // the struct would still compile and mix up the fields.
    return {r.required<QString>("id"), r.required<QString>("title"), r.required<QString>("fact"),
        r.required<QString>("icon"), r.required<QString>("color")};
}

json::Json DidYouKnowContentJSON::toJson() const
{
    return json::Writer().put("version", version).put("lastUpdated", lastUpdated).put("facts", facts).take();
}

DidYouKnowContentJSON DidYouKnowContentJSON::fromJson(const json::Json& j)
{
    const json::Reader r(j);
    return {r.required<QString>("version"), r.required<QString>("lastUpdated"),
        r.required<std::vector<VoltaroFactJSON>>("facts")};
}

VoltaroFactModel VoltaroFactModel::fromJson(const VoltaroFactJSON& json)
{
    // The id from the file is dropped for a fresh one, so an id cannot be used to find the same
    // fact after another load.
    return {QUuid::createUuid(), json.title, json.fact, json.icon, factColor(json.color)};
}

DidYouKnowContentLoader& DidYouKnowContentLoader::shared()
{
    return AppContext::current().get<DidYouKnowContentLoader>();
}

DidYouKnowContentLoader::DidYouKnowContentLoader(QString contentFolder)
    : folder_(std::move(contentFolder))
{
    loadContent();
}

DidYouKnowContentLoader::~DidYouKnowContentLoader()
{
    *alive_ = false;
}

VoltaroFactJSON DidYouKnowContentLoader::fallbackFact()
{
    return {QStringLiteral("fallback"), QStringLiteral("Battery Health"),
        QStringLiteral("Lithium-ion batteries perform best when kept between 20% and 80% charge. Voltaro helps "
                       "maintain this optimal range automatically."),
        QStringLiteral("battery.75"), QStringLiteral("green")};
}

void DidYouKnowContentLoader::loadContent()
{
    // The file is an in-memory resource: read on a later turn, published by the same turn.
    std::weak_ptr<bool> alive = alive_;
    // The weak pointer expires together with the loader, so a load still queued at that time
    // returns before it touches a member.
    MainQueue::post([this, alive] {
        if (!alive.lock())
            return;
        auto loaded = loadFacts();
        if (loaded) {
            // The facts go out before loading ends; otherwise the card would briefly find an empty
            // list and show its nothing form.
            facts = std::move(loaded.value());
            isLoading = false;
            error = std::nullopt;
            return;
        }
        // The error is set while isLoading is still true, which takes the card straight from
        // loading to error. The fallback fact follows last, hidden behind the error.
        error = QStringLiteral("Failed to load facts: ") + loaded.error().message();
        isLoading = false;
        facts = std::vector<VoltaroFactModel> {VoltaroFactModel::fromJson(fallbackFact())};
    });
}

Result<std::vector<VoltaroFactModel>> DidYouKnowContentLoader::loadFacts() const
{
    QFile file(folder_ + QStringLiteral("/did_you_know_facts.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Error(ErrorKind::Io, QStringLiteral("did_you_know_facts.json not found in the program's resources"), 1);
    try {
        // One entry that fails to decode fails the whole file. An empty list of facts is a success
        // and yields an empty vector.
        const auto content = json::decodeDocument<DidYouKnowContentJSON>(file.readAll());
        std::vector<VoltaroFactModel> result;
        for (const auto& fact : content.facts)
            result.push_back(VoltaroFactModel::fromJson(fact));
        return result;
    } catch (const json::DecodeError& e) {
        return Error(ErrorKind::Malformed, QString::fromStdString(e.what()));
    }
}

} // namespace voltaro
