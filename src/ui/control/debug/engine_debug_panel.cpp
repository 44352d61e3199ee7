#include "ui/control/debug/engine_debug_panel.h"

#include "common/global_voltaro_state.h"
#include "ui/control/popups/popup_widgets.h"
#include "ui/kit/accessible_control.h"
#include "ui/kit/palette.h"
#include "ui/kit/sheet_scroll_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

namespace {

class SectionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(path, Palette::current().secondaryBackground);
    }
};

} // namespace

EngineDebugPanel::EngineDebugPanel(std::function<void()> done, QWidget* parent)
    : QWidget(parent)
    , reader_([] { return EngineDebugRows::Sources::current(); })
{
    using namespace PopupWidgets;
    const Palette& p = Palette::current();
    setAccessibleName(QStringLiteral("Secret Debug Panel"));
    setMinimumWidth(420);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 10, 16, 10);
    bar->addStretch(1);
    auto* title = label(QStringLiteral("Secret Debug Panel"), 15, QFont::DemiBold, p.label, this);
    AccessibleControl::makeHeading(title);
    bar->addWidget(title);
    bar->addStretch(1);
    auto* doneButton = new QPushButton(QStringLiteral("Done"), this);
    doneButton->setDefault(true);
    connect(doneButton, &QPushButton::clicked, this, [done] {
        if (done)
            done();
    });
    bar->addWidget(doneButton);
    outer->addLayout(bar);

    auto* scroll = new SheetScrollArea(this);
    // Only text inside: the area is the Tab stop that the arrow keys scroll, so it says what it holds.
    scroll->setAccessibleName(QStringLiteral("Live Engine & Global State"));
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(20);
    auto* heading = label(QStringLiteral("Live Engine & Global State"), 22, QFont::Bold, p.label, content);
    AccessibleControl::makeHeading(heading);
    column->addWidget(heading);

    shown_ = EngineDebugRows::sections(reader_());
    for (const auto& section : shown_) {
        auto* block = new QVBoxLayout();
        block->setSpacing(8);
        auto* header = label(section.title, 15, QFont::DemiBold, p.blue, content);
        header->setContentsMargins(0, 0, 0, 4);
        block->addWidget(header);
        auto* card = new SectionCard(content);
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(16, 16, 16, 16);
        rows->setSpacing(10);
        std::vector<QLabel*> values;
        for (const auto& row : section.rows) {
            auto* line = new QHBoxLayout();
            line->addWidget(label(row.label, 14, QFont::Medium, p.secondaryLabel, card));
            line->addStretch(1);
            auto* value = label(row.value, 14, QFont::DemiBold, p.label, card);
            QFont mono = value->font();
            mono.setStyleHint(QFont::Monospace);
            mono.setFamily(QStringLiteral("monospace"));
            value->setFont(mono);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            value->setFocusPolicy(Qt::StrongFocus);
            value->setAccessibleName(row.label);
            line->addWidget(value);
            rows->addLayout(line);
            values.push_back(value);
        }
        block->addWidget(card);
        column->addLayout(block);
        values_.push_back(std::move(values));
    }
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    followTheme(this);
    timer_ = Timer::scheduled(1.0, true, [this] { refresh(); });
    sharedState_ = GlobalVoltaroState::shared().subscribeToChanges([this] { refresh(); });
}

EngineDebugPanel::~EngineDebugPanel()
{
    if (timer_)
        timer_->invalidate();
}

void EngineDebugPanel::setSourceReader(SourceReader reader)
{
    reader_ = std::move(reader);
    refresh();
}

void EngineDebugPanel::refresh()
{
    shown_ = EngineDebugRows::sections(reader_());
    for (std::size_t s = 0; s < shown_.size() && s < values_.size(); ++s)
        for (std::size_t r = 0; r < shown_[s].rows.size() && r < values_[s].size(); ++r)
            // Unchanged values keep their text, so a selection survives the tick.
            if (values_[s][r]->text() != shown_[s].rows[r].value)
                values_[s][r]->setText(shown_[s].rows[r].value);
}

QString EngineDebugPanel::value(const QString& section, const QString& label) const
{
    for (std::size_t s = 0; s < shown_.size(); ++s)
        if (shown_[s].title == section)
            for (std::size_t r = 0; r < shown_[s].rows.size(); ++r)
                if (shown_[s].rows[r].label == label)
                    return values_[s][r]->text();
    return {};
}

} // namespace voltaro
