/*
 * Lays out a popup about an unsupported feature: a bar with a close button, a badge with title and
 * explanation, a list of models, and a button that opens the shop page. The texts that depend on
 * the feature come from CapabilityPopupContent::forFeature. The public constructor creates the
 * content widget and delegates to the second one, which passes it to DimmedPopup and fills it.
 * Both buttons end in the close callback.
 */
#include "ui/control/popups/capability_popup.h"

#include "ui/kit/accessible_control.h"
#include "ui/kit/palette.h"
#include "ui/kit/unified_button.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

// Returns a reference to a static built on first use. All popups share it, and it is read at click
// time, so a replacement also takes effect in popups that are already open.
CapabilityNotSupportedPopup::UrlOpener& opener()
{
    static CapabilityNotSupportedPopup::UrlOpener open = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return open;
}

// A rounded box in a fill colour.
class Box : public QWidget {
public:
    Box(QColor fill, qreal radius, QWidget* parent)
        : QWidget(parent)
        , fill_(fill)
        , radius_(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.fillPath(path, fill_);
    }

private:
    QColor fill_;
    qreal radius_;
};

} // namespace

void CapabilityNotSupportedPopup::setUrlOpenerForTesting(UrlOpener open)
{
    // An empty function restores the desktop opener, so a test can undo its replacement by passing
    // one.
    opener() = open ? std::move(open) : [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

// The content widget is needed both as a base class argument and in the constructor body.
// Delegating gives it a name that serves both places.
CapabilityNotSupportedPopup::CapabilityNotSupportedPopup(
    CapabilityPopupContent::Feature feature, std::function<void()> close, QWidget* parent)
    : CapabilityNotSupportedPopup(new QWidget, feature, std::move(close), parent)
{
}

CapabilityNotSupportedPopup::CapabilityNotSupportedPopup(
    QWidget* content, CapabilityPopupContent::Feature feature, std::function<void()> close, QWidget* parent)
    : DimmedPopup(content, close, 0.4, 380, parent)
{
    setMaximumCardHeight(500);
    using namespace PopupWidgets;
    const Palette& p = Palette::current();
    const auto c = CapabilityPopupContent::forFeature(feature);
    setAccessibleName(c.headerTitle);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new Box(withOpacity(p.gray, 0.12), 0, content);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(20, 16, 20, 16);
    auto* title = label(c.headerTitle, 15, QFont::Bold, p.label, bar, true);
    AccessibleControl::makeHeading(title);
    barRow->addWidget(title, 1);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), bar);
    closeButton->setFlat(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    // Escape triggers the button itself and so takes the same path as a click.
    closeButton->setShortcut(QKeySequence(Qt::Key_Escape));
    // Fixing the width to the text plus 16 px leaves the rest of the bar to the title, which has
    // the stretch.
    closeButton->setFixedWidth(closeButton->fontMetrics().horizontalAdvance(closeButton->text()) + 16);
    QPalette cp = closeButton->palette();
    cp.setColor(QPalette::ButtonText, p.blue);
    closeButton->setPalette(cp);
    // The lambda keeps its own copy of close, because the parameter is gone by the time of a
    // click. It is called without a test, so callers must pass a function that is not empty.
    connect(closeButton, &QPushButton::clicked, this, [close] { close(); });
    barRow->addWidget(closeButton);
    column->addWidget(bar);

    auto* body = new QVBoxLayout();
    body->setContentsMargins(20, 20, 20, 20);
    body->setSpacing(24);

    // A local layout despite the trailing underscore, which sets it apart from the feature
    // parameter.
    auto* feature_ = new QVBoxLayout();
    feature_->setSpacing(16);
    // A radius of 50 on a box of 100 by 100 makes a circle.
    auto* badge = new Box(withOpacity(p.orange, 0.15), 50, content);
    badge->setFixedSize(100, 100);
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->addWidget(icon(c.featureSymbol, 60, p.orange, badge), 0, Qt::AlignCenter);
    feature_->addWidget(badge, 0, Qt::AlignHCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(8);
    auto* large = label(c.largeTitle, 22, QFont::Bold, p.label, content, true);
    large->setAlignment(Qt::AlignCenter);
    AccessibleControl::makeHeading(large);
    titles->addWidget(large);
    auto* explanation = label(c.explanation, 15, QFont::Normal, p.secondaryLabel, content, true);
    explanation->setAlignment(Qt::AlignCenter);
    titles->addWidget(explanation);
    feature_->addLayout(titles);
    body->addLayout(feature_);

    auto* models = new Box(withOpacity(p.gray, 0.12), 12, content);
    auto* list = new QVBoxLayout(models);
    list->setContentsMargins(16, 12, 16, 12);
    list->setSpacing(12);
    list->addWidget(label(QStringLiteral("Compatible Devices:"), 15, QFont::DemiBold, p.label, models));
    auto* rows = new QVBoxLayout();
    rows->setSpacing(8);
    // One row per model in the order given: a green check or a red cross, then the name. The
    // stretch at the end keeps both at the left edge.
    for (const auto& model : c.models) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        row->addWidget(
            icon(model.isSupported ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"), 16,
                model.isSupported ? p.green : p.red, models));
        row->addWidget(label(model.name, 15, QFont::Normal, p.label, models));
        row->addStretch(1);
        rows->addLayout(row);
    }
    list->addLayout(rows);
    body->addWidget(models);

    auto* upgrade = new QVBoxLayout();
    upgrade->setSpacing(16);
    auto* question = label(c.question, 15, QFont::DemiBold, p.label, content);
    question->setAlignment(Qt::AlignCenter);
    upgrade->addWidget(question);
    auto* shop = new UnifiedButton(QStringLiteral("View Compatible Devices"), QStringLiteral("cart.fill"), p.orange,
        UnifiedButton::Style::primary, UnifiedButton::Size::medium, content);
    connect(shop, &QAbstractButton::clicked, this, [close] {
        // The address is fetched at click time. If it is not valid, nothing is opened, but the
        // popup still closes.
        const QUrl url = CapabilityPopupContent::shopURL();
        if (url.isValid())
            opener()(url);
        // Comes last because closing may destroy the popup, and with it the button and this
        // lambda.
        close();
    });
    upgrade->addWidget(shop);
    auto* note = label(c.upgradeNote, 12, QFont::Normal, p.secondaryLabel, content, true);
    note->setAlignment(Qt::AlignCenter);
    upgrade->addWidget(note);
    body->addLayout(upgrade);
    column->addLayout(body);
    followTheme(this);
}

} // namespace voltaro
