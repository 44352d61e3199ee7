#include "ui/kit/theme.h"

#include "platform/runtime/app_context.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace voltaro {

ColorScheme resolveColorScheme(const std::optional<QString>& preference, std::optional<ColorScheme> desktop)
{
    if (preference == QLatin1String("light"))
        return ColorScheme::light;
    if (preference == QLatin1String("dark"))
        return ColorScheme::dark;
    return desktop.value_or(ColorScheme::light);
}

Theme& Theme::shared()
{
    return AppContext::current().get<Theme>();
}

void Theme::setPreference(std::optional<QString> preference)
{
    preference_ = std::move(preference);
    update();
}

void Theme::setDesktopScheme(std::optional<ColorScheme> scheme)
{
    desktop_ = scheme;
    update();
}

namespace {

// The standard widgets (message boxes, menus, scroll bars) take the same colours as ours.
void applyToApplication(ColorScheme scheme)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return;
    const Palette& p = Palette::of(scheme);
    QPalette qp;
    qp.setColor(QPalette::Window, p.background);
    qp.setColor(QPalette::WindowText, p.label);
    qp.setColor(QPalette::Base, p.secondaryBackground);
    qp.setColor(QPalette::AlternateBase, p.background);
    qp.setColor(QPalette::Text, p.label);
    qp.setColor(QPalette::PlaceholderText, p.secondaryLabel);
    qp.setColor(QPalette::Button, p.secondaryBackground);
    qp.setColor(QPalette::ButtonText, p.label);
    qp.setColor(QPalette::Highlight, p.blue);
    qp.setColor(QPalette::HighlightedText, Qt::white);
    qp.setColor(QPalette::ToolTipBase, p.secondaryBackground);
    qp.setColor(QPalette::ToolTipText, p.label);
    qp.setColor(QPalette::Link, p.blue);
    qp.setColor(QPalette::Disabled, QPalette::Text, p.secondaryLabel);
    qp.setColor(QPalette::Disabled, QPalette::WindowText, p.secondaryLabel);
    qp.setColor(QPalette::Disabled, QPalette::ButtonText, p.secondaryLabel);
    QApplication::setPalette(qp);
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

} // namespace

void Theme::update()
{
    const ColorScheme next = resolveColorScheme(preference_, desktop_);
    // The first decision is applied too: the application palette starts as the platform's.
    if (resolved.setIfChanged(next) || !applied_) {
        applied_ = true;
        applyToApplication(next);
    }
}

} // namespace voltaro
