#include "ui/settings/secret_settings_view.h"

#include "ui/fleet/fleet_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/palette.h"
#include "ui/kit/sheet_scroll_area.h"
#include "ui/kit/unified_button.h"
#include "ui/settings/settings_model.h"
#include "ui/settings/settings_slider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

using namespace FleetWidgets;

SecretSettingsView::SecretSettingsView(SecretSettingsModel::Hooks hooks, QWidget* parent)
    : QWidget(parent)
{
    QPointer<SecretSettingsView> self(this);
    if (!hooks.dismiss)
        hooks.dismiss = [self] {
            if (self)
                self->window()->close();
        };
    model_ = std::make_unique<SecretSettingsModel>(std::move(hooks));
    setAccessibleName(QStringLiteral("Secret Settings"));
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    bar->addStretch();
    auto* done = new UnifiedButton(
        QStringLiteral("Done"), QString(), QColor(), UnifiedButton::Style::ghost, UnifiedButton::Size::small, this);
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(done, &QAbstractButton::clicked, this, [this] { window()->close(); });
    bar->addWidget(done);
    outer->addLayout(bar);

    // Below "Done" it scrolls where the screen leaves it less than it needs.
    auto* scroll = new SheetScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes through what it holds; the area follows the focus
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconRegistry::gradientPixmap(QStringLiteral("gearshape.2.fill"), QSize(50, 50),
        {Palette::current().purple, Palette::current().pink}, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* title = label(QStringLiteral("Secret Settings"), this, 26, QFont::Bold);
    AccessibleControl::makeHeading(title);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* intro = label(QStringLiteral("Advanced settings for power users. Changes take effect immediately."), this, 14,
        QFont::Normal, QStringLiteral("secondaryLabel"));
    intro->setAlignment(Qt::AlignCenter);
    column->addWidget(intro);

    column->addWidget(label(QStringLiteral("⏱️ BLE Connection"), this, 17, QFont::DemiBold));
    auto* headline = new QHBoxLayout();
    headline->addWidget(symbol(QStringLiteral("heart.fill"), 16, QStringLiteral("red"), this));
    headline->addWidget(label(QStringLiteral("BLE Heartbeat Interval"), this, 15, QFont::DemiBold), 1);
    column->addLayout(headline);
    column->addWidget(label(QStringLiteral("How often AT+STAT is sent to keep BLE connection alive. Lower values are "
                                           "more aggressive but use more battery."),
        this, 12, QFont::Normal, QStringLiteral("secondaryLabel")));
    auto* valueRow = new QHBoxLayout();
    value_ = label(QString(), this, 22, QFont::Bold, QStringLiteral("purple"));
    value_->setFixedWidth(56);
    valueRow->addWidget(value_);
    slider_ = new SettingsSlider([this] { return model_->heartbeatInterval.get(); },
        [this](double v) { model_->setInterval(v); }, SecretSettingsModel::minimumInterval,
        SecretSettingsModel::maximumInterval, 1.0, false, this);
    slider_->setAccessibleName(QStringLiteral("Heartbeat Interval"));
    slider_->setValueText([](double seconds) {
        const int n = static_cast<int>(seconds);
        return QString::number(n) + (n == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
    });
    valueRow->addWidget(slider_, 1);
    column->addLayout(valueRow);
    auto* presetRow = new QHBoxLayout();
    presetRow->setSpacing(8);
    for (const int seconds : SecretSettingsModel::heartbeatPresets) {
        auto* b = new QPushButton(QString::number(seconds) + QStringLiteral("s"), this);
        AccessibleControl::makeCheckable(b, [this, seconds] { return model_->isPresetSelected(seconds); });
        connect(b, &QPushButton::clicked, this, [this, seconds] { model_->choosePreset(seconds); });
        presets_[seconds] = b;
        presetRow->addWidget(b);
    }
    presetRow->addStretch();
    column->addLayout(presetRow);
    column->addWidget(
        label(QStringLiteral("Default: 3 seconds. Recommended: 3-10 seconds for reliable background operation."), this,
            12, QFont::Normal, QStringLiteral("secondaryLabel")));

    auto* reset = new UnifiedButton(QStringLiteral("Reset Secret Settings to Defaults"),
        QStringLiteral("arrow.counterclockwise"), QColor(), UnifiedButton::Style::destructive,
        UnifiedButton::Size::medium, this);
    connect(reset, &QAbstractButton::clicked, this, [this] { model_->reset(); });
    column->addWidget(reset);
    column->addWidget(label(QStringLiteral("Resets heartbeat interval to 3 seconds."), this, 12, QFont::Normal,
        QStringLiteral("secondaryLabel")));
    auto* lock = new UnifiedButton(QStringLiteral("Lock Secret Settings"), QStringLiteral("lock.fill"),
        Palette::current().orange, UnifiedButton::Style::secondary, UnifiedButton::Size::medium, this);
    connect(lock, &QAbstractButton::clicked, this, [this] { model_->lock(); });
    column->addWidget(lock);
    column->addWidget(
        label(QStringLiteral("Hides the Secret Settings button. Hold the \u201C%1\u201D title in Settings for 10 "
                             "seconds to unlock again.")
                  .arg(SettingsModel::headerTitle(SettingsModel::HeldHeader::logs)),
            this, 12, QFont::Normal, QStringLiteral("secondaryLabel")));
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    subscription_ = model_->heartbeatInterval.subscribe([this](double) { render(); });
}

SecretSettingsView::~SecretSettingsView()
{
    subscription_.reset();
}

void SecretSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::exchange(loaded_, true))
        model_->load();
}

QString SecretSettingsView::valueText() const
{
    return value_->text();
}

QPushButton* SecretSettingsView::presetButton(int seconds) const
{
    const auto it = presets_.find(seconds);
    return it == presets_.end() ? nullptr : it->second;
}

void SecretSettingsView::render()
{
    value_->setText(model_->valueText());
    slider_->refresh();
    for (const auto& [seconds, button] : presets_)
        button->setChecked(model_->isPresetSelected(seconds));
}

} // namespace voltaro
