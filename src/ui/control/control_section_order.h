#pragma once

#include "platform/storage/defaults_value.h"

#include <QRectF>
#include <QString>
#include <QUuid>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace voltaro {

// The fourteen kinds of section of the control screen; their names are what the stored order holds.
enum class SectionType {
    quickControls,
    batterySlider,
    hardwareModeWarning,
    hardwareLimiterStatus,
    schedulerResumeSection,
    schedulerNotification,
    chargingStatus,
    statusCards,
    adBannerOrChargeDrop,
    carMode,
    manualSwitch,
    voltaroCloud,
    schedulerSummary,
    didYouKnow,
};

namespace Sections {

extern const std::array<SectionType, 14> allCases; // declaration order
extern const std::vector<SectionType> defaultOrder;
QString rawValue(SectionType type);
std::optional<SectionType> fromRawValue(const QString& text);
// quickControls and batterySlider; the other twelve are the card group.
bool isTopPair(SectionType type);
// Every kind but the slider and the facts card can be focused and moved by keyboard.
bool isMovable(SectionType type);

} // namespace Sections

// The order of the control screen's sections and its changes: reading it back from the store
// (repairing old or damaged values), one-step moves by keyboard, and drag-reorder with locked
// bounds. Widget-free: the screen reports which sections are built and where their rows lie, in
// window coordinates, and shows `order`.
class ControlSectionOrder {
public:
    static inline const QString storeKey = QStringLiteral("ControlViewUI.sectionOrder");

    struct Drag {
        QUuid id;
        SectionType source;
        std::vector<SectionType> originalOrder;
        std::optional<QRectF> lockedBounds;
    };

    std::vector<SectionType> order = Sections::defaultOrder;
    std::set<SectionType> rendered;
    std::map<SectionType, QRectF> frames; // latest row frames; never removed
    QRectF viewport; // the sections' scroll area
    std::optional<Drag> drag;

    // The order a stored value stands for; none when it is not an array of strings.
    static std::optional<std::vector<SectionType>> repaired(const DefaultsValue& stored);
    void load();
    void save() const;

    // The kinds of a card list that go to the left column of two (none: one column).
    using LeftColumn = std::function<std::set<SectionType>(const std::vector<SectionType>& cards)>;
    // The built cards in the order seen: the order's, or in two columns the left column's from the
    // top, then the right one's.
    std::vector<SectionType> seenCards(const LeftColumn& leftColumn = {}) const;
    // Keyboard and accessibility move by one place among the built neighbours of the same group,
    // in the order seen; true when the order changed (and was stored).
    bool moveSection(SectionType type, int offset, const LeftColumn& leftColumn = {});

    QUuid beginDrag(SectionType type);
    void cancelDrag();
    // The built section of the dragged one's group whose row holds `point`, if any.
    std::optional<SectionType> sectionUnder(QPointF point, SectionType dragging) const;
    // The pointer moved while `type`'s handle is held; the first move starts the drag.
    void updateDrag(SectionType type, QPointF point);
    // The pointer let go: kept (and stored if changed) over a section, cancelled elsewhere.
    void endDrag(SectionType type, QPointF point);
    void finishDrag();

private:
    void moveDragged(std::size_t from, std::size_t to);
};

} // namespace voltaro
