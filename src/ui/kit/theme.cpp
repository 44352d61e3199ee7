#include "ui/kit/theme.h"

#include "platform/runtime/app_context.h"
#include "ui/kit/icon_registry.h"
#include "ui/kit/scheme_colors.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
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
    // Styles etch disabled text (a menu's greyed lines) with these two, offset by a pixel: in the
    // window's colour the etching vanishes and the text is drawn flat.
    qp.setColor(QPalette::Disabled, QPalette::Light, p.background);
    qp.setColor(QPalette::Disabled, QPalette::Shadow, p.background);
    QApplication::setPalette(qp);
}

// A style sheet with every palette colour of `from` written as `to` draws it.
QString remapStyleSheet(const QString& sheet, ColorScheme from, ColorScheme to)
{
    static const QRegularExpression hex(QStringLiteral("#([0-9a-fA-F]{8}|[0-9a-fA-F]{6})\\b"));
    QString out;
    qsizetype last = 0;
    auto it = hex.globalMatch(sheet);
    while (it.hasNext()) {
        const auto match = it.next();
        const QColor color = QColor::fromString(match.captured(0));
        const auto mapped = SchemeColors::counterpart(color, from, to);
        if (!mapped)
            continue;
        out += sheet.mid(last, match.capturedStart() - last);
        const bool argb = match.capturedLength(1) == 8 || mapped->alpha() != 255;
        out += mapped->name(argb ? QColor::HexArgb : QColor::HexRgb);
        last = match.capturedEnd();
    }
    if (last == 0)
        return sheet;
    return out + sheet.mid(last);
}

// Widgets keep the colours they were given: a palette set on them, a style sheet, a tinted
// symbol. After a switch each such colour of the old scheme becomes the same entry of the new one.
void remapWidgets(ColorScheme from, ColorScheme to)
{
    constexpr QPalette::ColorGroup groups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->testAttribute(Qt::WA_SetPalette)) {
            QPalette palette = widget->palette();
            bool changed = false;
            for (QPalette::ColorGroup group : groups)
                for (int role = 0; role < QPalette::NColorRoles; ++role) {
                    const auto r = static_cast<QPalette::ColorRole>(role);
                    if (const auto mapped = SchemeColors::counterpart(palette.color(group, r), from, to)) {
                        palette.setColor(group, r, *mapped);
                        changed = true;
                    }
                }
            if (changed)
                widget->setPalette(palette);
        }
        if (const QString sheet = widget->styleSheet(); !sheet.isEmpty())
            if (const QString mapped = remapStyleSheet(sheet, from, to); mapped != sheet)
                widget->setStyleSheet(mapped);
        if (auto* label = qobject_cast<QLabel*>(widget))
            SchemeColors::retintLabel(label,
                [from, to](const QColor& tint) { return SchemeColors::counterpart(tint, from, to).value_or(tint); });
        widget->update();
    }
}

} // namespace

void Theme::update()
{
    const ColorScheme previous = resolved.get();
    const ColorScheme next = resolveColorScheme(preference_, desktop_);
    const bool first = !applied_;
    // The first decision is applied too: the application palette starts as the platform's.
    if (resolved.setIfChanged(next) || first) {
        applied_ = true;
        applyToApplication(next);
        // Widgets built under the old scheme: only after a real switch (the first decision
        // finds them already drawn in light, the default).
        if (previous != next && qobject_cast<QApplication*>(QCoreApplication::instance()))
            remapWidgets(previous, next);
    }
}

} // namespace voltaro
