#pragma once

#include "core/SettingsEnums.h"
#include "pages/appearance/IndicatorPreviewCard.h"

// The card of a large style: a 320 × 100 tile.
class LargeIndicatorPreviewCard final : public IndicatorPreviewCard
{
    Q_OBJECT
public:
    LargeIndicatorPreviewCard(
        LargeIndicatorStyle style, bool isSelected, std::function<void()> onSelect, QWidget *parent = nullptr);

    LargeIndicatorStyle style() const { return m_style; }
    // The still picture of `style`.
    static FrozenReplica *makeReplica(LargeIndicatorStyle style);

private:
    LargeIndicatorStyle m_style;
};
