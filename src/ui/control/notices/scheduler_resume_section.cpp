/*
 * Builds a card with an icon, two lines of text and a resume button, and keeps its hint current.
 * Construction and changes of the ControlViewModel both go through setInputs, which picks the
 * hint, sizes the fonts and ends in applyTheme for the colours. The button only reports through
 * the act callback.
 */
#include "ui/control/notices/scheduler_resume_section.h"

#include "platform/runtime/app_context.h"
#include "ui/control/model/control_view_model.h"
#include "ui/kit/palette.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace voltaro {

SchedulerResumeSection::SchedulerResumeSection(QWidget* parent)
    : CardSurface(parent)
{
    setRim(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kShadowMargin + 18, kShadowMargin / 2 + 12, kShadowMargin + 18, kShadowMargin + 12);
    row->setSpacing(16);
    icon_ = new SymbolView(16, 36, this);
    row->addWidget(icon_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = cardLabel(QStringLiteral("Scheduler Paused"), 17, QFont::Bold, this);
    hint_ = cardLabel(QString(), 14, QFont::Medium, this);
    hint_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(hint_);
    row->addLayout(texts, 1);
    resume_ = new QPushButton(QStringLiteral("▶ Resume"), this);
    resume_->setCursor(Qt::PointingHandCursor);
    // act is tested at click time, so it may be assigned after construction, and a click without
    // one does nothing.
    connect(resume_, &QPushButton::clicked, this, [this]() {
        if (act)
            act(QStringLiteral("onResume"));
    });
    row->addWidget(resume_);
    // Replaying the stored inputs lets a model change refresh the fallback hint without losing
    // what was last passed in.
    if (auto* vm = AppContext::current().find<ControlViewModel>())
        vm_ = vm->subscribeToChanges([this]() { setInputs(inputs_); });
    setInputs({});
}

void SchedulerResumeSection::setInputs(const QVariantMap& inputs)
{
    inputs_ = inputs;
    QString hint = inputs.value(QStringLiteral("schedulerResumeHint")).toString();
    // The test is for the key, not for an empty value: an empty hint that was passed in still
    // overrides the model's and leads to the fixed line.
    if (!inputs.contains(QStringLiteral("schedulerResumeHint")))
        if (const auto* vm = AppContext::current().find<ControlViewModel>())
            hint = vm->schedulerResumeHint();
    hint_->setText(hint.isEmpty() ? QStringLiteral("Manually stopped • Ready to resume") : hint);
    // 399 counts as narrow and takes sizes 15 and 12; 400 takes 17 and 14.
    const bool narrow = window() && window()->width() < 400;
    title_->setFont(cardFont(narrow ? 15 : 17, QFont::Bold));
    hint_->setFont(cardFont(narrow ? 12 : 14, QFont::Medium));
    applyTheme();
}

QString SchedulerResumeSection::hintText() const
{
    return hint_->text();
}

void SchedulerResumeSection::applyTheme()
{
    const QColor purple = cardColor(QStringLiteral("purple"));
    setTint(purple);
    icon_->set(QStringLiteral("pause.circle.fill"), purple, 0.2);
    setLabelColor(title_, cardColor(QStringLiteral("primary")));
    setLabelColor(hint_, cardColor(QStringLiteral("secondary")));
    const QColor green = cardColor(QStringLiteral("green"));
    // The arguments fill the markers in order: gradient start, gradient end, focus border. HexArgb
    // carries the alpha, which the default name format would drop along with the fade to 0.8.
    resume_->setStyleSheet(QStringLiteral("QPushButton { color: white; font-size: 13px; font-weight: 600; "
                                          "padding: 8px 16px; border-radius: 16px; background: qlineargradient(x1:0, "
                                          "y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                          "QPushButton:focus { border: 2px solid %3; outline: none; }")
                               .arg(green.name(QColor::HexArgb), withOpacity(green, 0.8).name(QColor::HexArgb),
                                   focusBorderOn(green).name(QColor::HexArgb)));
}

} // namespace voltaro
