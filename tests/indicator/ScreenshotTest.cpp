#include "IndicatorFixture.h"
#include "ScreenshotInk.h"
#include "indicator/CompactIndicatorView.h"
#include "indicator/LargeIndicatorView.h"
#include "indicator/MicErrorModal.h"

#include <QTest>

// Saves a picture of every indicator style at rest, recording and transcribing,
// and of the error card, under the build folder for review. Each picture is
// also checked for drawn text, so a blank or broken render fails.

namespace {

enum class Look { rest, recording, transcribing };

const char *lookName(Look look)
{
    switch (look) {
    case Look::rest:
        return "rest";
    case Look::recording:
        return "recording";
    case Look::transcribing:
        return "transcribing";
    }
    return "";
}

class ScreenshotTest : public IndicatorFixture
{
protected:
    // Puts the shared state into `look` before the view is built, as the pipeline would.
    void enter(Look look)
    {
        state.stopTranscribing();
        state.startRecording();
        if (look == Look::rest)
            return;
        platform.clock().advanceBySeconds(65.95);
        for (double level : { 0.15, 0.55, 0.35, 0.8, 0.45, 0.6, 0.3, 0.7, 0.5, 0.25, 0.65, 0.4 })
            monitor.setLevel(level);
        if (look == Look::transcribing) {
            state.stopRecording();
            state.startTranscribing();
        }
    }

    void save(QWidget &view, const QString &name, bool expectText)
    {
        const QImage image = ScreenshotInk::onBackdrop(view.grab());
        ASSERT_TRUE(ScreenshotInk::save(image, name)) << name.toStdString();
        if (expectText) {
            EXPECT_GT(ScreenshotInk::inkPixels(image), 40) << name.toStdString();
        }
    }
};

} // namespace

TEST_F(ScreenshotTest, LargeStyles)
{
    for (auto style : allCases<LargeIndicatorStyle>()) {
        for (Look look : { Look::rest, Look::recording, Look::transcribing }) {
            SCOPED_TRACE(lookName(look));
            enter(look);
            // Levels arrive while the view is up, as they do during a recording.
            AnimationClock::freezeAt(0.0);
            auto view = makeLarge(style, QStringLiteral("TextEdit"));
            view->resize(440, 120);
            view->show();
            if (look == Look::recording) {
                for (double level : { 0.3, 0.7, 0.5, 0.9, 0.6, 0.4, 0.8, 0.55, 0.35, 0.75 })
                    monitor.setLevel(level);
                QTest::mouseMove(view.get(), view->rect().center());
            }
            // Half way through the glow, after the hover and transcribing transitions.
            AnimationClock::freezeAt(look == Look::rest ? 0.0 : 0.6);
            // The minimal style shows only a spinner while transcribing.
            const bool hasText = !(style == LargeIndicatorStyle::minimal && look == Look::transcribing);
            save(*view, QStringLiteral("large-%1-%2").arg(rawValue(style), QLatin1String(lookName(look))), hasText);
        }
    }
}

TEST_F(ScreenshotTest, LargeStylesWithTheCancelArmed)
{
    for (auto style : allCases<LargeIndicatorStyle>()) {
        enter(Look::recording);
        state.handleEscapePress();
        AnimationClock::freezeAt(0.0);
        auto view = makeLarge(style);
        view->resize(440, 120);
        view->show();
        AnimationClock::freezeAt(0.6);
        save(*view, QStringLiteral("large-%1-cancel-armed").arg(rawValue(style)), true);
        state.resetEscapeState();
    }
}

TEST_F(ScreenshotTest, CompactStyles)
{
    for (auto style : allCases<SmallIndicatorStyle>()) {
        for (Look look : { Look::rest, Look::recording, Look::transcribing }) {
            SCOPED_TRACE(lookName(look));
            enter(look);
            AnimationClock::freezeAt(0.0);
            auto view = makeCompact(style);
            view->resize(140, 80);
            view->show();
            if (look == Look::recording)
                for (double level : { 0.3, 0.7, 0.5, 0.9, 0.6, 0.4, 0.8, 0.55 })
                    monitor.setLevel(level);
            AnimationClock::freezeAt(look == Look::rest ? 0.0 : 0.5);
            // The Dot and the Pulse show no time; the spinner stands in for text while transcribing.
            const bool hasText
                = style != SmallIndicatorStyle::b && style != SmallIndicatorStyle::f && look != Look::transcribing;
            save(*view,
                QStringLiteral("compact-%1-%2-%3")
                    .arg(rawValue(style), displayName(style).toLower(), QLatin1String(lookName(look))),
                hasText);
        }
    }
}

TEST_F(ScreenshotTest, ErrorCard)
{
    state.showError(QStringLiteral("No microphone input detected"));
    AnimationClock::freezeAt(0.0);
    MicErrorModal card(state);
    card.resize(360, 120);
    card.show();
    AnimationClock::freezeAt(0.3);
    save(card, QStringLiteral("error-card"), true);
}
