/*
 * Places cards in equal columns with full-width footers below, and decides which sections go to
 * the left column. ControlCardsGeometry does the arithmetic on plain numbers and asks a callback
 * for each card's height. ControlCardsLayout supplies that callback from its layout items and uses
 * the same compute() for its height and for placing, so the two agree at equal widths. Its items
 * and placements are parallel vectors and must change together.
 */
#include "ui/control/control_cards_layout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace voltaro {

// The gaps are taken off before dividing: 400 wide with two columns and a gap of 12 gives 194
// each. A width too small for the gaps gives 0, not a negative number.
double ControlCardsGeometry::columnWidth(double width) const
{
    const double cw = (width - (columnCount - 1) * columnSpacing) / columnCount;
    return std::isnan(cw) || cw < 0 ? 0 : cw;
}

// Works in two passes: the first measures the cards and adds up the columns, the second assigns
// positions. The stretch card's extra height is settled in between, so cards below it move down. A
// placement's column must be less than columnCount, as it is used directly as an index.
ControlCardFrames ControlCardsGeometry::frames(const std::vector<ControlCardPlacement>& placements,
    const std::function<double(std::size_t, double)>& heightFor, double width) const
{
    const double cw = columnWidth(width);
    const std::size_t n = placements.size();
    std::vector<double> h(n, 0);
    std::vector<double> columns(static_cast<std::size_t>(std::max(0, columnCount)), 0);
    std::optional<std::size_t> stretch;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& column = placements[i].column;
        h[i] = heightFor(i, column ? cw : width);
        // Footers do not count towards a column's height, and a card without height adds no
        // spacing either.
        if (!column || h[i] <= 0)
            continue;
        double& c = columns[static_cast<std::size_t>(*column)];
        c += h[i] + (c > 0 ? spacing : 0);
        // If several cards ask to fill, the last one with a height wins.
        if (placements[i].fillsHeight)
            stretch = i;
    }
    if (stretch) {
        double target = columns.empty() ? 0 : *std::max_element(columns.begin(), columns.end());
        target = std::max(target, minimumHeight);
        // With columns of 300 and 200 and no minimum, an 80 high stretch card in the second grows
        // to 180. A minimum height of 400 would make it 280.
        h[*stretch] += target - columns[static_cast<std::size_t>(*placements[*stretch].column)];
    }

    ControlCardFrames result;
    result.frames.assign(n, QRectF());
    std::vector<double> cursor(columns.size(), 0);
    std::optional<double> footerBottom;
    for (std::size_t i = 0; i < n; ++i) {
        if (h[i] <= 0)
            continue;
        if (const auto& column = placements[i].column) {
            double& c = cursor[static_cast<std::size_t>(*column)];
            const double y = c + (c > 0 ? spacing : 0);
            result.frames[i] = QRectF(*column * (cw + columnSpacing), y, cw, h[i]);
            c = y + h[i];
        } else {
            // The first footer starts below the tallest column so far, the next ones below the
            // previous footer. Only cards already placed count, so footers must come after the
            // column cards in the list.
            const double start
                = footerBottom ? *footerBottom : (cursor.empty() ? 0 : *std::max_element(cursor.begin(), cursor.end()));
            const double y = start + (start > 0 ? spacing : 0);
            result.frames[i] = QRectF(0, y, width, h[i]);
            footerBottom = y + h[i];
        }
    }
    result.height
        = footerBottom ? *footerBottom : (cursor.empty() ? 0 : *std::max_element(cursor.begin(), cursor.end()));
    return result;
}

std::set<SectionType> leftColumnSections(const std::vector<SectionType>& sections, bool twoColumns)
{
    if (!twoColumns)
        return {sections.begin(), sections.end()};
    // The given sections sorted into default order. If this equals the input, nothing has been
    // rearranged and the fixed left set below applies; otherwise the sides alternate.
    std::vector<SectionType> inDefaultOrder;
    for (SectionType type : Sections::defaultOrder)
        if (std::find(sections.begin(), sections.end(), type) != sections.end())
            inDefaultOrder.push_back(type);
    std::set<SectionType> left;
    if (inDefaultOrder == sections) {
        for (SectionType type : {SectionType::hardwareModeWarning, SectionType::schedulerResumeSection,
                 SectionType::chargingStatus, SectionType::manualSwitch, SectionType::statusCards})
            if (std::find(sections.begin(), sections.end(), type) != sections.end())
                left.insert(type);
        return left;
    }
    // Alternate by position, the scheduler summary following the charge-drop card's column.
    int position = 0;
    std::optional<int> dropPosition;
    for (SectionType type : sections) {
        // The summary takes no position, so it does not shift the cards after it. If the
        // charge-drop card is third, its position is 2: it goes left with the summary, and the
        // next other card gets position 3 and goes right.
        if (type == SectionType::schedulerSummary)
            continue;
        if (type == SectionType::adBannerOrChargeDrop)
            dropPosition = position;
        if (position % 2 == 0)
            left.insert(type);
        ++position;
    }
    if (dropPosition && *dropPosition % 2 == 0
        && std::find(sections.begin(), sections.end(), SectionType::schedulerSummary) != sections.end())
        left.insert(SectionType::schedulerSummary);
    return left;
}

ControlCardsLayout::ControlCardsLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items but not the widgets in them; deleting a QWidgetItem leaves its widget
// alive.
ControlCardsLayout::~ControlCardsLayout()
{
    for (QLayoutItem* item : items_)
        delete item;
}

bool ControlCardsLayout::setGeometryRules(ControlCardsGeometry rules)
{
    if (rules == rules_)
        return false;
    rules_ = rules;
    invalidate();
    return true;
}

bool ControlCardsLayout::setCards(const Cards& cards)
{
    // Order counts as well: the same cards in another sequence are a change and rebuild the list.
    bool same = cards.size() == items_.size();
    for (std::size_t i = 0; same && i < cards.size(); ++i)
        same = items_[i]->widget() == cards[i].first && placements_[i] == cards[i].second;
    if (same)
        return false;
    clearCards();
    for (const auto& [card, placement] : cards)
        addCard(card, placement);
    return true;
}

void ControlCardsLayout::addCard(QWidget* card, ControlCardPlacement placement)
{
    // Gives the card to the layout's parent widget if it is not there already; QLayout requires
    // this of code that adds widgets itself.
    addChildWidget(card);
    items_.push_back(new QWidgetItem(card));
    placements_.push_back(placement);
    invalidate();
}

void ControlCardsLayout::clearCards()
{
    for (QLayoutItem* item : items_)
        delete item;
    items_.clear();
    placements_.clear();
    invalidate();
}

// Items added through the plain QLayout interface get the default placement: left column, no
// stretching.
void ControlCardsLayout::addItem(QLayoutItem* item)
{
    items_.push_back(item);
    placements_.push_back({});
    invalidate();
}

int ControlCardsLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* ControlCardsLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The item now belongs to the caller. Its placement goes too, or every later card would take its
// neighbour's.
QLayoutItem* ControlCardsLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    placements_.erase(placements_.begin() + index);
    invalidate();
    return item;
}

ControlCardFrames ControlCardsLayout::compute(int width) const
{
    return rules_.frames(
        placements_,
        [this](std::size_t i, double w) -> double {
            QLayoutItem* item = items_[i];
            // A hidden widget's item is empty; height 0 makes frames() leave it out together with
            // its spacing.
            if (item->isEmpty())
                return 0;
            const int iw = static_cast<int>(w);
            return item->hasHeightForWidth() ? item->heightForWidth(iw) : item->sizeHint().height();
        },
        width);
}

QSize ControlCardsLayout::sizeHint() const
{
    // Every column is assumed as wide as the widest card, footers included: two columns, a widest
    // hint of 180 and a gap of 12 give 372 plus margins.
    int widest = 0;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty())
            widest = std::max(widest, item->sizeHint().width());
    const QMargins m = contentsMargins();
    const int width = rules_.columnCount * widest + (rules_.columnCount - 1) * static_cast<int>(rules_.columnSpacing)
        + m.left() + m.right();
    return {width, heightForWidth(width)};
}

// Zero, so the cards' own minimum sizes do not limit how small the area can get.
QSize ControlCardsLayout::minimumSize() const
{
    return {0, 0};
}

int ControlCardsLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // Rounded up so that a fractional height does not cut off the last card.
    return static_cast<int>(std::ceil(compute(std::max(0, width - m.left() - m.right())).height)) + m.top()
        + m.bottom();
}

void ControlCardsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    // The cards go inside the margins: the outer column keeps its distance from the window's edge.
    const QRect area = rect.marginsRemoved(contentsMargins());
    const ControlCardFrames result = compute(std::max(0, area.width()));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const QRectF& f = result.frames[i];
        // A card without a frame is not touched and keeps its earlier geometry.
        if (f.width() <= 0 || f.height() <= 0)
            continue;
        // Rounds outwards to whole pixels: a frame from x = 206.5 to 401 becomes 206 to 401.
        items_[i]->setGeometry(f.translated(area.topLeft()).toAlignedRect());
    }
}

} // namespace voltaro
