/*
 * Builds each large and compact recording indicator view from a style value, wiring it to the
 * fixture's shared recording state and, for the spectrum, minimal and two waveform styles, to its
 * level monitor. Animation is frozen at time zero for the fixture's lifetime.
 */
#include "IndicatorFixture.h"

#include "indicator/CompactIndicatorView.h"
#include "indicator/LargeModalMinimal.h"
#include "indicator/LargeModalSpectrum.h"
#include "indicator/UnifiedRecordingModal.h"

IndicatorFixture::IndicatorFixture()
{
    AnimationClock::freezeAt(0.0);
}

IndicatorFixture::~IndicatorFixture()
{
    AnimationClock::freezeAt(std::nullopt);
}

std::unique_ptr<LargeIndicatorView> IndicatorFixture::makeLarge(LargeIndicatorStyle style, std::optional<QString> app)
{
    // Both callbacks capture the fixture and count their calls, so tests can check that a view's
    // buttons reach them.
    auto finish = [this]() { ++finishCalls; };
    auto cancel = [this]() { ++cancelCalls; };
    switch (style) {
    case LargeIndicatorStyle::spectrum:
        return std::make_unique<LargeModalSpectrum>(state, app, finish, cancel, monitor);
    case LargeIndicatorStyle::minimal:
        return std::make_unique<LargeModalMinimal>(state, app, finish, cancel, monitor);
    case LargeIndicatorStyle::original:
        // The original style breaks out of the switch, as does any value outside the listed cases,
        // and gets the unified modal, the only large view built without a monitor.
        break;
    }
    return std::make_unique<UnifiedRecordingModal>(state, app, finish, cancel);
}

std::unique_ptr<CompactIndicatorView> IndicatorFixture::makeCompact(SmallIndicatorStyle style)
{
    switch (style) {
    case SmallIndicatorStyle::a:
        return std::make_unique<UnifiedIndicatorPill>(state);
    case SmallIndicatorStyle::b:
        return std::make_unique<UnifiedIndicatorWaveformDot>(state, monitor);
    case SmallIndicatorStyle::c:
        return std::make_unique<UnifiedIndicatorWaveformBar>(state, monitor);
    case SmallIndicatorStyle::d:
        return std::make_unique<UnifiedIndicatorMicBadge>(state);
    case SmallIndicatorStyle::e:
        return std::make_unique<UnifiedIndicatorRingTimer>(state);
    case SmallIndicatorStyle::f:
        // Style f, like any unlisted value, falls through to the radar view.
        break;
    }
    return std::make_unique<UnifiedIndicatorRadar>(state);
}
