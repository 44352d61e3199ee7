#pragma once

#include "ui/control/cards/card_surface.h"
#include "ui/control/status/status_cards_model.h"

#include <QMap>
#include <QPoint>
#include <QVariantMap>

class QHBoxLayout;

namespace voltaro {

// One small status card: symbol on a disc, title, value and an optional detail line.
class CompactStatusCardView : public CardSurface {
    Q_OBJECT
public:
    CompactStatusCardView(QString id, QWidget* parent = nullptr);
    void display(const StatusCardContents::CompactCard& card, bool soundAlarm, int layoutWidth);
    QString id() const { return id_; }
    QString valueText() const;
    QString subtitleText() const;

protected:
    void applyTheme() override;

private:
    QString id_;
    StatusCardContents::CompactCard card_;
    bool shown_ = false;
    bool soundAlarm_ = false;
    bool narrow_ = false;
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* value_;
    QLabel* subtitle_;
};

// The row of status cards, in the order the user arranged for the selected dongle: drag a card
// onto another with the mouse, or move the focused card with Alt+arrows.
class CompactStatusCardsSection : public ControlCard {
    Q_OBJECT
public:
    explicit CompactStatusCardsSection(QWidget* parent = nullptr);

    void setInputs(const QVariantMap& inputs) override;
    StatusCardsModel& model() { return model_; }
    // The cards on screen, left to right.
    QList<CompactStatusCardView*> cards() const;
    void activateCard(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    CompactStatusCardView* cardAt(QPoint sectionPos) const;

    StatusCardsModel model_;
    StatusCardContents::CardTexts texts_;
    int layoutWidth_ = 400;
    QHBoxLayout* row_;
    QMap<QString, CompactStatusCardView*> views_;
    std::optional<QPoint> pressAt_;
    QString pressed_;
    bool dragging_ = false;
};

} // namespace voltaro
