#pragma once

#include "indicator/AudioLevelMonitor.h"
#include "ui/PaintKit.h"
#include "core/RecordingStateManager.h"
#include "core/SettingsEnums.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

class IndicatorView;
class LargeIndicatorView;
class CompactIndicatorView;

// A private recording state and level monitor over the fake clock, with the
// animation clock frozen so every frame is drawn at a known phase.
class IndicatorFixture : public ::testing::Test
{
protected:
    IndicatorFixture();
    ~IndicatorFixture() override;

    std::unique_ptr<LargeIndicatorView> makeLarge(
        LargeIndicatorStyle style, std::optional<QString> app = QStringLiteral("TextEdit"));
    std::unique_ptr<CompactIndicatorView> makeCompact(SmallIndicatorStyle style);
    // Shows a view offscreen, as a panel would.
    template<typename View>
    View *appear(const std::unique_ptr<View> &view)
    {
        view->resize(view->sizeHint());
        view->show();
        return view.get();
    }

    TestPlatform platform;
    RecordingStateManager state;
    AudioLevelMonitor monitor { state };
    int finishCalls = 0;
    int cancelCalls = 0;
};
