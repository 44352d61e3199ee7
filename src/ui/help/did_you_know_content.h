#pragma once

#include "platform/format/json.h"
#include "platform/runtime/published.h"
#include "platform/runtime/result.h"
#include "ui/help/content_color.h"

#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// One fact of "did_you_know_facts.json".
struct VoltaroFactJSON {
    QString id;
    QString title;
    QString fact;
    QString icon;
    QString color;

    json::Json toJson() const;
    static VoltaroFactJSON fromJson(const json::Json& j);
};

struct DidYouKnowContentJSON {
    QString version;
    QString lastUpdated;
    std::vector<VoltaroFactJSON> facts;

    json::Json toJson() const;
    static DidYouKnowContentJSON fromJson(const json::Json& j);
};

// One fact as the card shows it; every load draws new ids.
struct VoltaroFactModel {
    QUuid id;
    QString title;
    QString fact;
    QString icon;
    ContentColor color = ContentColor::blue;

    static VoltaroFactModel fromJson(const VoltaroFactJSON& json);
};

// Reads the facts file and publishes its facts in file order; when it cannot be read, the error
// and one built-in fact. One shared instance for the run; creating it starts the first load.
class DidYouKnowContentLoader {
public:
    static DidYouKnowContentLoader& shared();

    explicit DidYouKnowContentLoader(QString contentFolder = QStringLiteral(":/content"));
    ~DidYouKnowContentLoader();
    DidYouKnowContentLoader(const DidYouKnowContentLoader&) = delete;
    DidYouKnowContentLoader& operator=(const DidYouKnowContentLoader&) = delete;

    // Starts one load; does not touch isLoading (a retry sets it and clears the error first).
    void loadContent();
    Result<std::vector<VoltaroFactModel>> loadFacts() const;

    static VoltaroFactJSON fallbackFact();

    Published<std::vector<VoltaroFactModel>> facts {};
    Published<bool> isLoading {true};
    Published<std::optional<QString>> error {std::nullopt};

private:
    QString folder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
