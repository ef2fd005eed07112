/*
 * Drives the Appearance page the way a user would. Each test seeds stored settings through store,
 * builds and shows the page with open, and clicks size segments and preview cards at their
 * centres. It then reads back what AppSettings::load returns and which card titles show as
 * selected. The fixture's TestPlatform holds the settings storage, whose snapshot and write count
 * show whether the page wrote anything. open must run before segment, card or selectedTitles,
 * since each of them dereferences page. Screenshot tests save grabs and count ink and tinted
 * pixels to confirm that text and colour are drawn.
 */
#include "pages/appearance/AppearanceView.h"

#include "MainWindowTestKit.h"
#include "ScreenshotInk.h"
#include "core/AppSettings.h"
#include "mainwindow/MainWindowPages.h"
#include "mainwindow/WindowManager.h"
#include "pages/appearance/FrozenReplica.h"
#include "pages/appearance/IndicatorSizeSelector.h"
#include "pages/appearance/LargeIndicatorPreviewCard.h"
#include "pages/appearance/SmallIndicatorPreviewCard.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class AppearanceViewTest : public ::testing::Test
{
protected:
    // Changes the three appearance choices with a load, set and save round trip, so every other
    // stored setting is kept. Tests call it before open to seed what the page reads, or after open
    // to stand for a change made elsewhere.
    static void store(RecordingIndicatorSize size, LargeIndicatorStyle large, SmallIndicatorStyle small)
    {
        AppSettings settings = AppSettings::load();
        settings.setRecordingIndicatorSize(size);
        settings.setLargeIndicatorStyle(large);
        settings.setSmallIndicatorStyle(small);
        settings.save();
    }

    AppearanceView &open()
    {
        // Assigning a new page destroys any earlier one first, so each open starts from the stored
        // settings.
        page = std::make_unique<AppearanceView>();
        page->resize(760, 620);
        page->show();
        // Drains events so layout and the first paint finish before any test reads geometry,
        // selection or pixels.
        drainEvents();
        return *page;
    }

    // A click where a user would click: the middle of the widget.
    static void click(QWidget *target)
    {
        // ASSERT_NE in a void helper returns only from click, not from the calling test.
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
        // Drains events so the page's settings write and reselection are done before the caller
        // checks them.
        drainEvents();
    }

    QAbstractButton *segment(RecordingIndicatorSize size) const { return page->sizeSelector()->segment(size); }

    template<typename Card>
    Card *card(const QString &name) const
    {
        // Returns null when the page has no style section. Otherwise it finds the card by object
        // name, for example "largeCard-" followed by the style's raw value.
        return page->styleSection() ? page->styleSection()->findChild<Card *>(name) : nullptr;
    }
    LargeIndicatorPreviewCard *largeCard(LargeIndicatorStyle style) const
    {
        return card<LargeIndicatorPreviewCard>(QStringLiteral("largeCard-") + rawValue(style));
    }
    SmallIndicatorPreviewCard *smallCard(SmallIndicatorStyle style) const
    {
        return card<SmallIndicatorPreviewCard>(QStringLiteral("smallCard-") + rawValue(style));
    }
    // The titles of the selected cards shown now.
    QStringList selectedTitles() const
    {
        QStringList titles;
        // page->cards() lists only the cards of the current size: three for large, six for small,
        // none for none. The result is therefore what a user sees selected now.
        for (IndicatorPreviewCard *each : page->cards())
            if (each->isSelected())
                titles.append(each->title());
        return titles;
    }

    // Declared before page, so the platform is constructed first and destroyed after the page.
    TestPlatform platform;
    std::unique_ptr<AppearanceView> page;
};

} // namespace

TEST_F(AppearanceViewTest, OpensWithTheStoredSizeAndStyle)
{
    store(RecordingIndicatorSize::small, LargeIndicatorStyle::minimal, SmallIndicatorStyle::d);
    open();
    EXPECT_EQ(page->windowTitle(), QStringLiteral("Appearance"));
    EXPECT_EQ(page->sizeSelector()->selected(), RecordingIndicatorSize::small);
    const QList<IndicatorPreviewCard *> cards = page->cards();
    // With the small size stored, the six compact cards are listed.
    ASSERT_EQ(cards.size(), 6);
    EXPECT_EQ(selectedTitles(), QStringList { QStringLiteral("Badge") });
    for (IndicatorPreviewCard *each : cards) {
        SCOPED_TRACE(each->title().toStdString());
        // Selected cards draw at full opacity and every other card at half.
        EXPECT_DOUBLE_EQ(each->drawnOpacity(), each->isSelected() ? 1.0 : 0.5);
    }
    // Two rows of three: a, b, c above d, e, f.
    const int firstRow = smallCard(SmallIndicatorStyle::a)->y();
    EXPECT_EQ(smallCard(SmallIndicatorStyle::c)->y(), firstRow);
    EXPECT_GT(smallCard(SmallIndicatorStyle::d)->y(), firstRow);
    EXPECT_EQ(smallCard(SmallIndicatorStyle::f)->y(), smallCard(SmallIndicatorStyle::d)->y());
    // d standing left of e checks the order within the second row, not just the split into rows.
    EXPECT_LT(smallCard(SmallIndicatorStyle::d)->x(), smallCard(SmallIndicatorStyle::e)->x());
}

TEST_F(AppearanceViewTest, WithNothingStoredShowsTheDefaultsAndWritesNothing)
{
    // Nothing is stored, so the page opens on its defaults: the large size with Original chosen.
    open();
    EXPECT_EQ(page->sizeSelector()->selected(), RecordingIndicatorSize::large);
    QStringList titles;
    for (IndicatorPreviewCard *each : page->cards())
        titles.append(each->title());
    EXPECT_EQ(titles, (QStringList { "Original", "Spectrum", "Minimal" }));
    EXPECT_EQ(selectedTitles(), QStringList { QStringLiteral("Original") });
    // Opening alone must not save; the storage snapshot still lacks the app_settings key.
    EXPECT_FALSE(platform.defaults().snapshot().contains(QStringLiteral("app_settings")));
}

TEST_F(AppearanceViewTest, EachCardClickStoresItsStyleAndTheSize)
{
    open();
    // Each large card click stores both its style and the current size. The last case is Minimal,
    // as the title order in the defaults test shows, and the small-card loop below expects that
    // choice to stay.
    for (const LargeIndicatorStyle style : allCases<LargeIndicatorStyle>()) {
        SCOPED_TRACE(rawValue(style).toStdString());
        click(largeCard(style));
        const AppSettings stored = AppSettings::load();
        EXPECT_EQ(stored.largeIndicatorStyle(), style);
        EXPECT_EQ(stored.recordingIndicatorSize(), RecordingIndicatorSize::large);
        EXPECT_EQ(selectedTitles(), QStringList { displayName(style) });
    }
    // Choosing a size on its own writes the new size.
    click(segment(RecordingIndicatorSize::small));
    EXPECT_EQ(AppSettings::load().recordingIndicatorSize(), RecordingIndicatorSize::small);
    for (const SmallIndicatorStyle style : allCases<SmallIndicatorStyle>()) {
        SCOPED_TRACE(rawValue(style).toStdString());
        click(smallCard(style));
        const AppSettings stored = AppSettings::load();
        EXPECT_EQ(stored.smallIndicatorStyle(), style);
        EXPECT_EQ(stored.recordingIndicatorSize(), RecordingIndicatorSize::small);
        EXPECT_EQ(stored.largeIndicatorStyle(), LargeIndicatorStyle::minimal) << "the large choice stays";
        EXPECT_EQ(selectedTitles(), QStringList { displayName(style) });
    }
}

TEST_F(AppearanceViewTest, NoneShowsTheNoticeAndKeepsBothStyles)
{
    store(RecordingIndicatorSize::large, LargeIndicatorStyle::spectrum, SmallIndicatorStyle::e);
    open();
    // Choosing none stores only the size. Both styles stay, so going back to large shows Spectrum
    // again, as the end of this test checks.
    click(segment(RecordingIndicatorSize::none));
    AppSettings stored = AppSettings::load();
    EXPECT_EQ(stored.recordingIndicatorSize(), RecordingIndicatorSize::none);
    EXPECT_EQ(stored.largeIndicatorStyle(), LargeIndicatorStyle::spectrum);
    EXPECT_EQ(stored.smallIndicatorStyle(), SmallIndicatorStyle::e);
    EXPECT_TRUE(page->cards().isEmpty());
    auto *title = page->styleSection()->findChild<QLabel *>(QStringLiteral("noIndicatorTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("No visual indicator"));
    auto *detail = page->styleSection()->findChild<QLabel *>(QStringLiteral("noIndicatorDetail"));
    EXPECT_EQ(detail->text(), QStringLiteral("Recording will still work, but no floating indicator will appear."));
    // The notice detail is held to at most 300 pixels wide and at least two text lines high, so
    // the wrapped sentence is not clipped.
    EXPECT_LE(detail->width(), 300);
    EXPECT_GE(detail->height(), 2 * detail->fontMetrics().height()) << "the text wraps onto a second line, uncut";

    click(segment(RecordingIndicatorSize::large));
    EXPECT_EQ(AppSettings::load().recordingIndicatorSize(), RecordingIndicatorSize::large);
    EXPECT_EQ(selectedTitles(), QStringList { QStringLiteral("Spectrum") });
}

TEST_F(AppearanceViewTest, TheChosenSegmentAgainStoresNothingButTheChosenCardAgainStores)
{
    open();
    // Stored elsewhere while the page is open; a write from the page would put its own values back.
    store(RecordingIndicatorSize::large, LargeIndicatorStyle::minimal, SmallIndicatorStyle::c);
    // Baseline write count. Clicking the segment that is already chosen must add no write, or the
    // page's values would replace the minimal stored just above.
    const int writes = platform.defaults().writeCount();
    click(segment(RecordingIndicatorSize::large));
    EXPECT_EQ(platform.defaults().writeCount(), writes);
    EXPECT_EQ(AppSettings::load().largeIndicatorStyle(), LargeIndicatorStyle::minimal);

    int selections = 0;
    // A standalone card, built as selected, with a callback that counts reports. It checks that a
    // card reports every click and leaves its selection to its owner.
    LargeIndicatorPreviewCard chosen(LargeIndicatorStyle::original, true, [&selections]() { ++selections; });
    chosen.show();
    click(&chosen);
    EXPECT_EQ(selections, 1) << "a click on the chosen card still reports once";
    EXPECT_TRUE(chosen.isSelected()) << "a card never changes its own selection";

    // Original was the choice when the page opened. Clicking its card again still writes, so the
    // minimal stored elsewhere becomes original.
    click(largeCard(LargeIndicatorStyle::original));
    EXPECT_GT(platform.defaults().writeCount(), writes);
    EXPECT_EQ(AppSettings::load().largeIndicatorStyle(), LargeIndicatorStyle::original);
    EXPECT_EQ(selectedTitles(), QStringList { QStringLiteral("Original") });
}

TEST_F(AppearanceViewTest, AChoiceKeepsSettingsChangedElsewhereWhileThePageWasOpen)
{
    open();
    // The hot keys and the first-run flags change after the page has opened.
    AppSettings elsewhere = AppSettings::load();
    elsewhere.dictationHotkeys = { HotkeyBinding::withNewId(96, HotkeyBinding::optionMask) };
    elsewhere.pasteLastHotkeys = { HotkeyBinding::withNewId(9, HotkeyBinding::optionMask) };
    elsewhere.hasCompletedOnboarding = true;
    elsewhere.setLaunchAtLogin(true);
    elsewhere.save();

    click(segment(RecordingIndicatorSize::small));
    click(smallCard(SmallIndicatorStyle::f));
    const AppSettings stored = AppSettings::load();
    EXPECT_EQ(stored.recordingIndicatorSize(), RecordingIndicatorSize::small);
    EXPECT_EQ(stored.smallIndicatorStyle(), SmallIndicatorStyle::f);
    EXPECT_EQ(stored.dictationHotkeys, elsewhere.dictationHotkeys);
    EXPECT_EQ(stored.pasteLastHotkeys, elsewhere.pasteLastHotkeys);
    EXPECT_TRUE(stored.hasCompletedOnboarding);
    EXPECT_TRUE(stored.launchAtLogin());
}

TEST_F(AppearanceViewTest, ANewVisitShowsWhatTheLastClicksStored)
{
    open();
    click(segment(RecordingIndicatorSize::small));
    click(smallCard(SmallIndicatorStyle::b));
    // Destroying the page before reopening means the new page shows only what the clicks stored.
    // Style b appears under the title Dot.
    page.reset();
    open();
    EXPECT_EQ(page->sizeSelector()->selected(), RecordingIndicatorSize::small);
    EXPECT_EQ(selectedTitles(), QStringList { QStringLiteral("Dot") });
}

TEST_F(AppearanceViewTest, TheMainWindowBuildsThePageForItsRoute)
{
    // Built with no parent; the unique_ptr owns the widget and deletes it.
    std::unique_ptr<QWidget> built(MainWindowPages::make(NavigationRoute::appearance, nullptr));
    EXPECT_NE(qobject_cast<AppearanceView *>(built.get()), nullptr);
}

TEST_F(AppearanceViewTest, ScreenshotsOfEachSize)
{
    store(RecordingIndicatorSize::large, LargeIndicatorStyle::original, SmallIndicatorStyle::a);
    open();
    // Each grab follows a click, so the three images show the large, small and none layouts in
    // turn.
    const QImage large = page->grab().toImage();
    ASSERT_TRUE(ScreenshotInk::save(large, QStringLiteral("appearance-large")));
    click(segment(RecordingIndicatorSize::small));
    const QImage small = page->grab().toImage();
    ASSERT_TRUE(ScreenshotInk::save(small, QStringLiteral("appearance-small")));
    click(segment(RecordingIndicatorSize::none));
    const QImage none = page->grab().toImage();
    ASSERT_TRUE(ScreenshotInk::save(none, QStringLiteral("appearance-none")));
    for (const QImage *image : { &large, &small, &none })
        EXPECT_GT(ScreenshotInk::inkPixels(*image), 40) << "text is drawn";
    // The chosen segment is in the accent colour; the pictures add their red.
    EXPECT_GT(ScreenshotInk::tintedPixels(large), ScreenshotInk::tintedPixels(none) + 500);
    EXPECT_GT(ScreenshotInk::tintedPixels(small), ScreenshotInk::tintedPixels(none) + 200);
}

TEST_F(AppearanceViewTest, ScreenshotInTheMainWindow)
{
    MainWindowTestKit kit;
    // Stored before the route is selected, so the page built for it opens on the small size with
    // style e.
    store(RecordingIndicatorSize::small, LargeIndicatorStyle::original, SmallIndicatorStyle::e);
    MainWindowView::Services services = kit.services();
    // Uses the real page factory, so selecting the appearance route builds the AppearanceView that
    // the cast below expects.
    services.makePage = &MainWindowPages::make;
    MainWindowView view(services);
    // The window's initial size from WindowManager is the size at which the compact cards must
    // fit.
    view.resize(WindowManager::initialWidth, WindowManager::initialHeight);
    view.show();
    view.setSelectedRoute(NavigationRoute::appearance);
    drainEvents();
    auto *shown = qobject_cast<AppearanceView *>(view.currentPage());
    ASSERT_NE(shown, nullptr);
    const QImage image = view.grab().toImage();
    ASSERT_TRUE(ScreenshotInk::save(image, QStringLiteral("main-window-appearance")));
    EXPECT_GT(ScreenshotInk::tintedPixels(image), 200);
    // All six compact cards fit side by side in threes at the window's first size.
    const QWidget *ring = shown->findChild<QWidget *>(QStringLiteral("smallCard-e"));
    ASSERT_NE(ring, nullptr);
    // Style e sits in the second row, so its visibility confirms that both rows of three are
    // shown.
    EXPECT_TRUE(ring->isVisible());
}
