/*
 * Declares the card of a compact style, which keeps its style and builds the still picture for it
 * through makeReplica.
 */
#pragma once

#include "core/SettingsEnums.h"
#include "pages/appearance/IndicatorPreviewCard.h"

// The card of a compact style: a 120 × 100 tile.
class SmallIndicatorPreviewCard final : public IndicatorPreviewCard
{
    Q_OBJECT
public:
    SmallIndicatorPreviewCard(
        SmallIndicatorStyle style, bool isSelected, std::function<void()> onSelect, QWidget *parent = nullptr);

    SmallIndicatorStyle style() const { return m_style; }
    static FrozenReplica *makeReplica(SmallIndicatorStyle style);

private:
    SmallIndicatorStyle m_style;
};
