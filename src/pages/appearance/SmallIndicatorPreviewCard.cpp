/*
 * Builds the card for one compact style: the base card gets a new still picture chosen by the
 * style, its display name and a 120 × 100 tile with corner radius 12 and title size 12.
 */
#include "pages/appearance/SmallIndicatorPreviewCard.h"

#include "pages/appearance/FrozenCompactReplicas.h"

SmallIndicatorPreviewCard::SmallIndicatorPreviewCard(
    SmallIndicatorStyle style, bool isSelected, std::function<void()> onSelect, QWidget *parent)
    : IndicatorPreviewCard(
        makeReplica(style), displayName(style), { 120, 100, 12, 12 }, isSelected, std::move(onSelect), parent)
    , m_style(style)
{
    // The name is "smallCard-" followed by the style's raw value, so each card can be found by it.
    setObjectName(QStringLiteral("smallCard-") + rawValue(style));
}

FrozenReplica *SmallIndicatorPreviewCard::makeReplica(SmallIndicatorStyle style)
{
    switch (style) {
    case SmallIndicatorStyle::a:
        return new FrozenPillIndicator;
    case SmallIndicatorStyle::b:
        return new FrozenDotIndicator;
    case SmallIndicatorStyle::c:
        return new FrozenBarIndicator;
    case SmallIndicatorStyle::d:
        return new FrozenBadgeIndicator;
    case SmallIndicatorStyle::e:
        return new FrozenRingIndicator;
    case SmallIndicatorStyle::f:
        // The last case, and any value outside the listed ones, falls through to the radar
        // picture.
        break;
    }
    return new FrozenRadarIndicator;
}
