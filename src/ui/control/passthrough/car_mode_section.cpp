#include "ui/control/passthrough/car_mode_section.h"

#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace voltaro {

CarModeSection::CarModeSection(QWidget* parent, PassthroughSectionModel::ModeSink sink)
    : CardSurface(parent)
    , model_(std::move(sink))
{
    setShadow(0.15, 8, 4);
    setClickable(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowMargin + 12, kShadowMargin / 2 + 12, kShadowMargin + 12, kShadowMargin + 12);
    row->setSpacing(12);
    symbol_ = new SymbolView(20, 0, this);
    row->addWidget(symbol_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = cardLabel(PassthroughSectionModel::title, 14, QFont::DemiBold, this);
    subtitle_ = cardLabel(QString(), 11, QFont::Normal, this);
    // The texts wrap in the column: the mode's words and its badge ("AUTO" is wider than "OFF")
    // never widen the card, which would take the page from two columns to one.
    title_->setWordWrap(true);
    subtitle_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    badge_ = cardLabel(QString(), 12, QFont::Bold, this);
    badge_->setContentsMargins(8, 4, 8, 4);
    badge_->setAutoFillBackground(true);
    row->addWidget(badge_);
    activated = [this]() { model_.tap(); };
    model_.appear();
    mode_ = model_.mode.subscribe([this](DataPassthroughMode) { applyTheme(); });
    host_ = model_.hostConnected.subscribe([this](bool) { applyTheme(); });
}

QString CarModeSection::subtitleText() const
{
    return subtitle_->text();
}

QString CarModeSection::badgeText() const
{
    return badge_->text();
}

void CarModeSection::applyTheme()
{
    const auto look = model_.look();
    const QColor accent = cardColor(look.color);
    setTint(accent);
    symbol_->set(look.icon, accent);
    const bool narrow = window() && window()->width() < 400;
    title_->setFont(cardFont(narrow ? 13 : 14, QFont::DemiBold));
    setLabelColor(title_, cardColor(QStringLiteral("primary")));
    subtitle_->setText(look.subtitle);
    setLabelColor(subtitle_, cardColor(QStringLiteral("secondary")));
    badge_->setText(look.badge);
    QPalette pal = badge_->palette();
    pal.setColor(QPalette::Window, accent);
    pal.setColor(QPalette::WindowText, textColorOn(accent));
    badge_->setPalette(pal);
    // Named as the control it is; the mode it is in, and what that does, are said after the name.
    setAccessibleName(PassthroughSectionModel::title);
    setAccessibleDescription(look.badge + QStringLiteral(", ") + look.subtitle);
}

void CarModeSection::showEvent(QShowEvent* event)
{
    CardSurface::showEvent(event);
    model_.appear();
}

void CarModeSection::hideEvent(QHideEvent* event)
{
    model_.disappear();
    CardSurface::hideEvent(event);
}

} // namespace voltaro
