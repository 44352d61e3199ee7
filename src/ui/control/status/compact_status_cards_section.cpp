/*
 * Shows the row of small status cards and lets the user rearrange them. The model holds which
 * cards are visible and in what order; rebuild() brings the widgets in views_ and the layout in
 * line with it, then hands each card its content. It runs after setInputs() and whenever the model
 * raises changed, so a key move or a drag only has to tell the model. The section filters the
 * events of its cards to turn Alt+arrows and mouse drags into model calls, with pressAt_, pressed_
 * and dragging_ carrying a drag from press to release.
 */
#include "ui/control/status/compact_status_cards_section.h"

#include "ui/kit/palette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace voltaro {

CompactStatusCardView::CompactStatusCardView(QString id, QWidget* parent)
    : CardSurface(parent)
    , id_(std::move(id))
{
    setClickable(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kShadowMargin + 12, kShadowMargin / 2 + 12, kShadowMargin + 12, kShadowMargin + 12);
    column->setSpacing(8);
    // Together with the stretch at the end this keeps the content in the middle when the card is
    // taller than it needs.
    column->addStretch();
    symbol_ = new SymbolView(20, 30, this);
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = cardLabel(QString(), 11, QFont::Normal, this);
    value_ = cardLabel(QString(), 14, QFont::DemiBold, this);
    subtitle_ = cardLabel(QString(), 10, QFont::Normal, this);
    for (QLabel* l : {title_, value_, subtitle_}) {
        l->setAlignment(Qt::AlignHCenter);
        texts->addWidget(l);
    }
    value_->setWordWrap(true);
    column->addLayout(texts);
    column->addStretch();
}

// The caller supplies layoutWidth; the card's own size plays no part. At 399 the minimum height is
// 100 plus the shadow room with font sizes 12 and 9, at 400 it is 120 plus that room with 14 and
// 10. shown_ lets the first call through even when the card equals a default one.
void CompactStatusCardView::display(const StatusCardContents::CompactCard& card, bool soundAlarm, int layoutWidth)
{
    const bool narrow = layoutWidth < 400;
    // Shown again on every refresh of the control screen: the same card costs nothing.
    if (shown_ && card == card_ && soundAlarm == soundAlarm_ && narrow == narrow_)
        return;
    shown_ = true;
    soundAlarm_ = soundAlarm;
    narrow_ = narrow;
    // Stored before applyTheme(), which takes the colour and the symbol from it.
    card_ = card;
    setMinimumHeight((narrow ? 100 : 120) + kShadowMargin + kShadowMargin / 2);
    value_->setFont(cardFont(narrow ? 12 : 14, QFont::DemiBold));
    subtitle_->setFont(cardFont(narrow ? 9 : 10, QFont::Normal));
    // The alarm card has a fixed heading, so its own title moves to the value line and card.value
    // is not shown.
    if (soundAlarm) {
        title_->setText(QStringLiteral("SOUND ALARM"));
        value_->setText(card.title);
    } else {
        title_->setText(card.title);
        value_->setText(card.value);
    }
    subtitle_->setText(card.subtitle);
    subtitle_->setVisible(!card.subtitle.isEmpty());
    // Read back from the labels, so the spoken name matches what is on screen for the alarm card
    // as well.
    setAccessibleName(title_->text() + QStringLiteral(": ") + value_->text());
    setAccessibleDescription(QStringLiteral("Use Alt and the arrow keys to reorder."));
    applyTheme();
}

QString CompactStatusCardView::valueText() const
{
    return value_->text();
}

// isVisible() also depends on the parents: until the window is on screen the result is empty even
// when a subtitle is set.
QString CompactStatusCardView::subtitleText() const
{
    return subtitle_->isVisible() ? subtitle_->text() : QString();
}

void CompactStatusCardView::applyTheme()
{
    const QColor color = cardColor(card_.color);
    setTint(color);
    symbol_->set(card_.icon, color);
    setLabelColor(title_, cardColor(QStringLiteral("secondary")));
    setLabelColor(value_, cardColor(QStringLiteral("primary")));
    setLabelColor(subtitle_, cardColor(QStringLiteral("secondary")));
}

CompactStatusCardsSection::CompactStatusCardsSection(QWidget* parent)
    : ControlCard(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0); // the cards keep shadow room on both sides, which makes the gap
    // Set before appear(), so a change raised there already reaches rebuild(). appear() also runs
    // on each show event, so it can be called twice with no disappear() between.
    model_.changed = [this]() { rebuild(); };
    model_.appear();
}

void CompactStatusCardsSection::setInputs(const QVariantMap& inputs)
{
    const auto text = [&](const char* key) { return inputs.value(QLatin1String(key)).toString(); };
    texts_.statDisplay = text("statDisplay");
    texts_.voltsDisplay = text("voltsDisplay");
    texts_.ampsDisplay = text("ampsDisplay");
    texts_.pdModeDescription = text("pdModeDescription");
    texts_.connectionStatus = text("connectionStatus");
    texts_.connectionSubtitle = text("connectionSubtitle");
    // A power text without a sample ("-- W") is no reading, whatever the screen concluded.
    texts_.isCharging = inputs.value(QStringLiteral("isCharging")).toBool()
        && StatusCardContents::hasPowerReading(texts_.statDisplay);
    // Without a width the cards take the regular sizes, since 400 is not below the narrow limit.
    layoutWidth_ = inputs.value(QStringLiteral("screenWidth"), 400).toInt();
    model_.sync();
    // Called whatever sync() did, because new texts with the same cards in the same order have to
    // reach the screen too.
    rebuild();
}

QList<CompactStatusCardView*> CompactStatusCardsSection::cards() const
{
    // Taken from the layout and not from views_, whose map is sorted by id and does not know the
    // order on screen.
    QList<CompactStatusCardView*> list;
    for (int i = 0; i < row_->count(); ++i)
        if (auto* card = qobject_cast<CompactStatusCardView*>(row_->itemAt(i)->widget()))
            list.append(card);
    return list;
}

// Drops the cards that are gone, creates the missing ones, arranges the row and then fills it.
// Cards that stay keep their widgets, so the focus and a drag in progress survive a reorder.
void CompactStatusCardsSection::rebuild()
{
    const QStringList visible = model_.visibleCardIDs();
    for (auto it = views_.begin(); it != views_.end();) {
        if (!visible.contains(it.key())) {
            (*it)->hide();
            (*it)->deleteLater();
            // The card leaves the layout at once but is deleted later, because rebuild() can run
            // inside an event of one of the cards, by way of the filter and the model. Leaving now
            // also keeps the row's count right for the order check below.
            row_->removeWidget(*it);
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& id : visible) {
        // For a new id the map inserts a null pointer, and the reference lets the widget created
        // below land in the map directly.
        auto*& view = views_[id];
        if (!view) {
            view = new CompactStatusCardView(id, this);
            view->installEventFilter(this);
            view->activated = [this, id]() { activateCard(id); };
        }
    }
    // Rebuilt on every refresh of the control screen: the row is laid out again only when its
    // cards or their order changed, not to show new figures in the same cards.
    bool inOrder = row_->count() == visible.size();
    // With power, connection in the model and connection, power in the row, index 0 already
    // differs, so the cards are all taken out and added again. Adding appends at the end, which is
    // why the whole row is emptied first.
    for (int i = 0; inOrder && i < visible.size(); ++i)
        inOrder = row_->itemAt(i)->widget() == views_[visible[i]];
    if (!inOrder) {
        for (const QString& id : visible)
            row_->removeWidget(views_[id]);
        for (const QString& id : visible)
            row_->addWidget(views_[id], 1);
    }
    for (const QString& id : visible) {
        CompactStatusCardView* view = views_[id];
        view->show();
        if (id == QLatin1String("power"))
            view->display(StatusCardContents::powerCard(texts_), false, layoutWidth_);
        else if (id == QLatin1String("soundAlarm"))
            view->display(StatusCardContents::soundAlarmCard(), true, layoutWidth_);
        else
            view->display(StatusCardContents::connectionCard(texts_), false, layoutWidth_);
    }
}

void CompactStatusCardsSection::activateCard(const QString& id)
{
    if (!act)
        return;
    if (id == QLatin1String("temperature"))
        act(QStringLiteral("onShowTemperaturePopup"));
    else if (id == QLatin1String("power"))
        act(QStringLiteral("onShowPowerPopup"));
    else if (id == QLatin1String("soundAlarm"))
        act(QStringLiteral("onShowSoundAlarmPopup"));
    else if (id == QLatin1String("connection"))
        act(QStringLiteral("onShowBluetoothPopup"));
}

// The cards are children of the section, so their geometry is already in section coordinates.
// Their shadow room counts as part of them; a point outside the cards gives null.
CompactStatusCardView* CompactStatusCardsSection::cardAt(QPoint sectionPos) const
{
    for (CompactStatusCardView* card : cards())
        if (card->geometry().contains(sectionPos))
            return card;
    return nullptr;
}

// Returning true keeps an event from the card, returning false lets the card handle it as usual.
// Clicks therefore stay with the card until a drag has begun.
bool CompactStatusCardsSection::eventFilter(QObject* watched, QEvent* event)
{
    auto* card = qobject_cast<CompactStatusCardView*>(watched);
    if (!card)
        return ControlCard::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Alt has to be the only modifier: Alt+Shift with an arrow goes on to the card.
        if (key->modifiers() != Qt::AltModifier)
            return false;
        int step = 0;
        if (key->key() == Qt::Key_Left || key->key() == Qt::Key_Up)
            step = -1;
        else if (key->key() == Qt::Key_Right || key->key() == Qt::Key_Down)
            step = 1;
        if (step == 0 || !model_.moveCard(card->id(), step))
            return false;
        // The moved card keeps the focus, so the next Alt+arrow moves the same card again.
        card->setFocus();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Kept in section coordinates, because the card itself can change place during the
            // drag.
            pressAt_ = card->mapTo(this, mouse->position().toPoint());
            pressed_ = card->id();
            dragging_ = false;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!pressAt_)
            return false;
        // While the button is down the pressed card receives the moves even when the pointer is
        // over another card, so the card underneath has to be looked up by position.
        const QPoint at = card->mapTo(this, mouse->position().toPoint());
        // The Manhattan length adds both axes: with a drag distance of 10, a move of 6 across and
        // 4 down starts the drag. Anything shorter leaves a plain press.
        if (!dragging_ && (at - *pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            dragging_ = true;
            model_.beginDrag(pressed_);
        }
        // Runs on each move over a card, the dragged one included, so the model can get the same
        // id many times in a row.
        if (dragging_)
            if (CompactStatusCardView* over = cardAt(at))
                model_.dragEntered(over->id());
        return dragging_;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Remembered because the drag state is cleared on both paths. A release without a drag
        // goes on to the card; one that ends a drag does not reach it, so a drop is not taken for
        // a click.
        const bool wasDragging = dragging_;
        const QPoint at = card->mapTo(this, mouse->position().toPoint());
        pressAt_.reset();
        dragging_ = false;
        if (!wasDragging)
            return false;
        // Released outside the row: the hover order stays on screen unsaved until the next drag,
        // a device change or the section leaving settles it.
        if (cardAt(at))
            model_.finishDrop();
        return true;
    }
    default:
        return false;
    }
}

void CompactStatusCardsSection::showEvent(QShowEvent* event)
{
    ControlCard::showEvent(event);
    model_.appear();
}

void CompactStatusCardsSection::hideEvent(QHideEvent* event)
{
    model_.disappear();
    ControlCard::hideEvent(event);
}

} // namespace voltaro
