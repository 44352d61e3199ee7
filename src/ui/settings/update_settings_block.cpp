/*
 * Builds the update block's widgets from the updater's published values, and throws them away and
 * builds them again when one of the five subscribed values reports. The constructor never calls
 * rebuild() itself; it is reached only through those subscriptions. The widgets keep no update
 * state: the switch reads and writes through a binding, and the buttons call the updater directly.
 */
#include "ui/settings/update_settings_block.h"

#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/palette.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "updates/app_updater.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace voltaro {

using namespace FleetWidgets;

UpdateSettingsBlock::UpdateSettingsBlock(AppUpdater& updater, QWidget* parent)
    : QWidget(parent)
    , updater_(updater)
    , column_(new QVBoxLayout(this))
{
    column_->setContentsMargins(0, 8, 0, 8);
    column_->setSpacing(8);
    setMaximumWidth(420);
    // The parameter is generic so that one callback fits values of different types; rebuild()
    // ignores the reported value and reads the updater afresh.
    const auto redraw = [this](const auto&) { rebuild(); };
    subscriptions_.push_back(updater_.isAvailable.subscribe(redraw));
    subscriptions_.push_back(updater_.automaticallyInstalls.subscribe(redraw));
    subscriptions_.push_back(updater_.statusText.subscribe(redraw));
    subscriptions_.push_back(updater_.phase.subscribe(redraw));
    subscriptions_.push_back(updater_.hasReleaseNotes.subscribe(redraw));
}

UpdateSettingsBlock::~UpdateSettingsBlock()
{
    // The callbacks capture this, so they are dropped first, while the members they use still
    // exist.
    subscriptions_.clear();
}

void UpdateSettingsBlock::rebuild()
{
    if (!column_)
        return;
    // Without this, each report would add another set of rows below the old ones.
    clear(column_);
    setVisible(updater_.isAvailable.get());
    if (!updater_.isAvailable.get())
        return;
    // The switch shows what the updater reports; a change is a request that comes back as a report.
    auto* toggle = new ToggleCard(QString(), QStringLiteral("Install App Updates Automatically"), QString(),
        Binding<bool> {[this] { return updater_.automaticallyInstalls.get(); },
            [this](const bool& on) {
                // With no driver the request is dropped, and the binding still reads the updater's
                // unchanged value.
                if (updater_.driver())
                    updater_.setAutomaticUpdates(on);
            }},
        false, Palette::current().blue, {}, this);
    column_->addWidget(toggle);
    column_->addWidget(
        label(QStringLiteral("Voltaro gives you 30 seconds before restarting and waits while a device is "
                             "connected or in use. A downloaded update may also install when you quit "
                             "Voltaro."),
            this, 13, QFont::Normal, QStringLiteral("secondaryLabel")));
    if (const auto status = updater_.statusText.get())
        column_->addWidget(label(*status, this, 13, QFont::Normal, QStringLiteral("secondaryLabel")));
    auto* row = new QHBoxLayout();
    auto* check = new UnifiedButton(
        updater_.menuTitle(), QString(), QColor(), UnifiedButton::Style::ghost, UnifiedButton::Size::small, this);
    // The phase is among the subscribed values, so leaving "restarting" rebuilds the row with the
    // button enabled again.
    check->setEnabled(updater_.phase.get() != QLatin1String("restarting"));
    connect(check, &QAbstractButton::clicked, this, [this] {
        updater_.start();
        updater_.checkForUpdates();
    });
    row->addWidget(check);
    if (updater_.hasReleaseNotes.get()) {
        auto* notes = new UnifiedButton(QStringLiteral("Release Notes"), QString(), QColor(),
            UnifiedButton::Style::ghost, UnifiedButton::Size::small, this);
        connect(notes, &QAbstractButton::clicked, this, [this] { updater_.showReleaseNotes(); });
        row->addWidget(notes);
    }
    row->addStretch();
    column_->addLayout(row);
}

} // namespace voltaro
