#pragma once

#include "ui/control/control_section_order.h"

#include <QLayout>
#include <QRectF>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace voltaro {

// Where one card goes: a column (0 is the left one), or none for a footer across all columns;
// `fillsHeight` lets it stretch so that its column ends level with the tallest one.
struct ControlCardPlacement {
    std::optional<int> column = 0;
    bool fillsHeight = false;
    bool operator==(const ControlCardPlacement&) const = default;
};

struct ControlCardFrames {
    std::vector<QRectF> frames; // one per card, relative to the area's top-left; empty: not placed
    double height = 0;
};

// The card area's arithmetic, free of widgets: cards in equal columns, footers below all of them,
// the stretch card levelling its column. `heightFor(i, width)` measures card i at a width.
struct ControlCardsGeometry {
    int columnCount = 1;
    double spacing = 8;
    double minimumHeight = 0;
    double columnSpacing = 12;

    bool operator==(const ControlCardsGeometry&) const = default;
    double columnWidth(double width) const;
    ControlCardFrames frames(const std::vector<ControlCardPlacement>& placements,
        const std::function<double(std::size_t index, double width)>& heightFor, double width) const;
};

// The kinds that go to the left column when the card group is shown in two columns.
std::set<SectionType> leftColumnSections(const std::vector<SectionType>& sections, bool twoColumns);

// A QLayout over the card area: each item carries its placement; hidden or empty cards take no room.
class ControlCardsLayout : public QLayout {
public:
    explicit ControlCardsLayout(QWidget* parent = nullptr);
    ~ControlCardsLayout() override;

    // Both return whether anything changed: the same rules or cards again cost no layout pass.
    bool setGeometryRules(ControlCardsGeometry rules);
    using Cards = std::vector<std::pair<QWidget*, ControlCardPlacement>>;
    bool setCards(const Cards& cards);
    const ControlCardsGeometry& rules() const { return rules_; }
    void addCard(QWidget* card, ControlCardPlacement placement);
    // Removes every card from the layout (the widgets stay with their parent).
    void clearCards();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

private:
    ControlCardFrames compute(int width) const;
    std::vector<QLayoutItem*> items_;
    std::vector<ControlCardPlacement> placements_;
    ControlCardsGeometry rules_;
};

} // namespace voltaro
