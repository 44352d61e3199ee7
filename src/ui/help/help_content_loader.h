#pragma once

#include "platform/runtime/published.h"
#include "platform/runtime/result.h"
#include "ui/help/help_content.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// Reads the help file and the release notes, and publishes the sections sorted by order with
// "What's New" among them; when the help file cannot be read, one fallback section and the error.
// One shared instance for the run; creating it starts the first load. Main thread only.
class HelpContentLoader {
public:
    static HelpContentLoader& shared();

    // The content folder: the application's resources, or a folder of test files.
    explicit HelpContentLoader(QString contentFolder = defaultContentFolder());
    ~HelpContentLoader();
    HelpContentLoader(const HelpContentLoader&) = delete;
    HelpContentLoader& operator=(const HelpContentLoader&) = delete;

    static QString defaultContentFolder() { return QStringLiteral(":/content"); }

    // Schedules one load and returns at once; it does not touch isLoading or error (a retry sets
    // them first). Loads are not serialised: each publishes its own result when it ends.
    void loadContent();

    Published<std::vector<HelpSectionData>> sections {};
    Published<bool> isLoading {true};
    Published<std::optional<QString>> error {std::nullopt};

    // The steps of a load.
    Result<std::vector<HelpSectionData>> loadHelpSections() const;
    std::optional<HelpSectionData> loadReleaseNotes() const;

private:
    QString folder_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace voltaro
