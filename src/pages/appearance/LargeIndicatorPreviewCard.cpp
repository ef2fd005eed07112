/*
 * Builds the card for one large style: the base card gets a new still picture of the style, its
 * display name and a 320 × 100 tile with corner radius 14 and title size 13.
 */
#include "pages/appearance/LargeIndicatorPreviewCard.h"

#include "pages/appearance/FrozenLargeReplicas.h"

LargeIndicatorPreviewCard::LargeIndicatorPreviewCard(
    LargeIndicatorStyle style, bool isSelected, std::function<void()> onSelect, QWidget *parent)
    : IndicatorPreviewCard(
        makeReplica(style), displayName(style), { 320, 100, 14, 13 }, isSelected, std::move(onSelect), parent)
    , m_style(style)
{
    setObjectName(QStringLiteral("largeCard-") + rawValue(style));
}

FrozenReplica *LargeIndicatorPreviewCard::makeReplica(LargeIndicatorStyle style)
{
    switch (style) {
    case LargeIndicatorStyle::spectrum:
        return new FrozenSpectrumModal;
    case LargeIndicatorStyle::minimal:
        return new FrozenMinimalModal;
    case LargeIndicatorStyle::original:
        // The original style, and any value outside the listed ones, falls through to the original
        // picture below.
        break;
    }
    return new FrozenOriginalModal;
}
