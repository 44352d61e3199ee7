#include "ui/control/status/compact_status_header_card.h"

#include "ble/ble_manager.h"
#include "platform/runtime/app_context.h"
#include "ui/kit/info_badge.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace voltaro {

std::pair<QString, QString> CompactStatusHeaderCard::titleColors(bool limiterActive, bool linkUp)
{
    if (limiterActive)
        return {QStringLiteral("green"), QStringLiteral("mint")};
    if (linkUp)
        return {QStringLiteral("orange"), QStringLiteral("yellow")};
    return {QStringLiteral("gray"), QStringLiteral("gray")};
}

CompactStatusHeaderCard::CompactStatusHeaderCard(QWidget* parent)
    : CardSurface(parent)
{
    setCornerRadius(16);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadowMargin + 20, kShadowMargin / 2 + 16, kShadowMargin + 20, kShadowMargin + 16);
    column->setSpacing(16);
    title_ = cardLabel(QString(), 22, QFont::DemiBold, this);
    title_->setAlignment(Qt::AlignHCenter);
    message_ = cardLabel(QString(), 16, QFont::Normal, this);
    message_->setAlignment(Qt::AlignHCenter);
    message_->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    texts->addWidget(title_);
    texts->addWidget(message_);
    column->addLayout(texts);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(20);
    version_ = new InfoBadge(QStringLiteral("Version"), QString(), this);
    injected_ = new InfoBadge(QStringLiteral("Injected"), QString(), this);
    // A badge whose value the dongle has not given yet is not shown. The versions come on every
    // entry of the screen and keep their room meanwhile; the energy counter only after a reset,
    // and the versions stand alone in the middle until then.
    QSizePolicy keepRoom = version_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    version_->setSizePolicy(keepRoom);
    badges->addStretch();
    badges->addWidget(version_);
    badges->addWidget(injected_);
    badges->addStretch();
    column->addLayout(badges);
    setSummary({});
}

void CompactStatusHeaderCard::setSummary(const Summary& summary)
{
    // Set again on every message of the dongle. The title's colours also follow the link, read
    // in applyTheme, so the theme is applied again even when the summary is the same.
    if (shown_ && summary == summary_) {
        applyTheme();
        return;
    }
    shown_ = true;
    summary_ = summary;
    title_->setText(summary.powerHandledByTitle);
    message_->setText(summary.powerHandledByMessage);
    // Two lines at most: longer explanations are cut.
    message_->setMaximumHeight(message_->fontMetrics().lineSpacing() * 2 + 2);
    version_->setValue(summary.hwFwVersion);
    version_->setVisible(!summary.hwFwVersion.isEmpty());
    injected_->setValue(summary.currentWh);
    injected_->setVisible(!summary.currentWh.isEmpty());
    applyTheme();
}

QString CompactStatusHeaderCard::titleText() const
{
    return title_->text();
}

void CompactStatusHeaderCard::applyTheme()
{
    setTint(cardColor(QStringLiteral("purple")));
    auto* ble = AppContext::current().find<BLEManager>();
    const auto [from, to] = titleColors(summary_.isHardwareLimiterActiveSwitch, ble && ble->isBLEConnected.get());
    const QColor a = from == QLatin1String("mint") ? QColor(0, 199, 190) : cardColor(from);
    const QColor b = to == QLatin1String("mint") ? QColor(0, 199, 190) : cardColor(to);
    const QString style
        = QStringLiteral("QLabel { color: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }")
              .arg(a.name(QColor::HexArgb), b.name(QColor::HexArgb));
    if (style != titleStyle_) {
        titleStyle_ = style;
        title_->setStyleSheet(style);
    }
    setLabelColor(message_, cardColor(QStringLiteral("secondary")));
}

} // namespace voltaro
