/*
 * Drives the toast overlay from a real ToastManager on a host widget and checks the card it
 * builds. The checks cover which child widgets a card has, where it sits against the host's
 * bottom-right corner, how undo behaves, when the card goes away, how messages wrap, and that a
 * saved screenshot holds ink. Toasts are raised through the manager, and the overlay creates,
 * moves and removes its card in response. The platform's fake clock drives the manager's timers,
 * while waitUntil lets animations run.
 */
#include "ui/Theme.h"
#include "ui/ToastManager.h"
#include "ui/ToastNotification.h"
#include "ui/ToastOverlay.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A small stand-in for the main window that the overlay lays toasts over.
class ToastCardTest : public ::testing::Test
{
protected:
    // The host is shown at once so the overlay has a visible, laid-out parent before a test raises
    // its first toast.
    ToastCardTest()
    {
        host.resize(640, 400);
        host.setAutoFillBackground(true);
        host.show();
    }

    // Members are built in declaration order: the platform before the manager, and the host before
    // the overlay that takes them both. They are destroyed in reverse, so the overlay goes first.
    TestPlatform platform;
    ToastManager toasts;
    QWidget host;
    ToastOverlay overlay { toasts, &host };
};

} // namespace

TEST_F(ToastCardTest, ACardWithoutUndoShowsIconAndMessageOnly)
{
    toasts.show(QStringLiteral("Copied to clipboard"));
    ASSERT_NE(overlay.card(), nullptr);
    EXPECT_EQ(overlay.card()->findChild<QPushButton *>(QStringLiteral("undoButton")), nullptr);
    EXPECT_EQ(overlay.card()->findChild<QFrame *>(QStringLiteral("toastDivider")), nullptr);
    auto *message = overlay.card()->findChild<QLabel *>(QStringLiteral("toastMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QStringLiteral("Copied to clipboard"));
    EXPECT_EQ(message->palette().color(QPalette::WindowText), Theme::Colors::green()) << "drawn in the toast colour";
}

TEST_F(ToastCardTest, TheCardSitsTwentyPixelsFromTheBottomRightCorner)
{
    toasts.show(QStringLiteral("Saved"));
    ASSERT_TRUE(waitUntil([this] { return overlay.card() && overlay.card()->pos().x() > 0; }));
    // Let the entrance finish, then check where the card itself (not its shadow margin) lies.
    ASSERT_TRUE(waitUntil([this] {
        // cardRect is in the card's own coordinates, so it is moved by the card's position into
        // host coordinates; QRect right() and bottom() are inclusive, hence the + 1.
        const QRect card = overlay.card()->cardRect().translated(overlay.card()->pos());
        return card.right() + 1 == host.width() - ToastOverlay::edgeMargin
            && card.bottom() + 1 == host.height() - ToastOverlay::edgeMargin;
    }));
    // There is no wait after the resize: the card must follow the host's new size at once.
    host.resize(800, 500);
    const QRect card = overlay.card()->cardRect().translated(overlay.card()->pos());
    EXPECT_EQ(card.right() + 1, 800 - ToastOverlay::edgeMargin);
    EXPECT_EQ(card.bottom() + 1, 500 - ToastOverlay::edgeMargin);
}

TEST_F(ToastCardTest, UndoRunsItsActionOnceAndRemovesTheCard)
{
    int undone = 0;
    // Passing an undo action, unlike the plain show in the first test, gives the card an Undo
    // button and a divider.
    toasts.show(QStringLiteral("Entry deleted"), QStringLiteral("trash"), Theme::Colors::orange(),
        ToastManager::undoDuration, [&undone] { ++undone; });
    ASSERT_NE(overlay.card(), nullptr);
    auto *undo = overlay.card()->findChild<QPushButton *>(QStringLiteral("undoButton"));
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_NE(overlay.card()->findChild<QFrame *>(QStringLiteral("toastDivider")), nullptr);

    ASSERT_TRUE(waitUntil([undo] { return undo->isVisible(); }));
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(toasts.isShowing()) << "the card leaves before its time is up";
    // The card is still on screen while it leaves; a quick second click must not undo again.
    ASSERT_NE(overlay.card(), nullptr);
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(waitUntil([this] { return overlay.card() == nullptr; }));
    // 0.3 s of fake time is the pause between hiding and clearing, after which the manager holds
    // no toast.
    platform.clock().advanceBySeconds(0.3);
    EXPECT_FALSE(toasts.currentToast());
    // Running well past the four-second deadline must not fire the undo action a second time.
    platform.clock().advanceBySeconds(10.0);
    EXPECT_EQ(undone, 1);
}

TEST_F(ToastCardTest, NoCardWhileHiddenOrEmpty)
{
    EXPECT_EQ(overlay.card(), nullptr);
    // A one-second toast: advancing the fake clock by one second hides it, and the card is removed
    // once its exit has run.
    toasts.show(QStringLiteral("brief"), ToastManager::defaultIcon(), Theme::Colors::green(), 1.0);
    EXPECT_NE(overlay.card(), nullptr);
    platform.clock().advanceBySeconds(1.0);
    EXPECT_TRUE(waitUntil([this] { return overlay.card() == nullptr; }));
}

TEST_F(ToastCardTest, ALongMessageWrapsInsideTheWindowAndAShortOneStaysOnOneLine)
{
    const QString longMessage = QStringLiteral("Microphone is busy or unavailable. If you're on a call, it should free "
                                               "up when the call ends — then try again.");
    // A narrow host makes the long message wrap rather than push the card past the window's left
    // edge.
    host.resize(420, 300);
    toasts.show(longMessage, QStringLiteral("mic.slash.fill"), Theme::Colors::orange(), ToastManager::longDuration);
    ASSERT_NE(overlay.card(), nullptr);
    ASSERT_TRUE(waitUntil([this] {
        const QRect card = overlay.card()->cardRect().translated(overlay.card()->pos());
        return card.right() + 1 == host.width() - ToastOverlay::edgeMargin;
    }));
    const QRect card = overlay.card()->cardRect().translated(overlay.card()->pos());
    EXPECT_GE(card.left(), ToastOverlay::edgeMargin) << "the card starts inside the window";
    auto *message = overlay.card()->findChild<QLabel *>(QStringLiteral("toastMessage"));
    ASSERT_NE(message, nullptr);
    const QFontMetrics metrics(message->font());
    // A height of two line spacings or more means the label took at least two lines.
    EXPECT_GE(message->height(), 2 * metrics.lineSpacing()) << "the whole message, on more than one line";
    EXPECT_LE(message->geometry().right(), overlay.card()->cardRect().right());
    // Pending events are drained so the grab shows the settled layout.
    drainEvents();
    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    ASSERT_TRUE(host.grab().save(folder + QStringLiteral("/toast-long-message.png")));

    // A short message in the same window keeps to one line.
    toasts.show(QStringLiteral("Copied to clipboard"));
    ASSERT_NE(overlay.card(), nullptr);
    auto *shortMessage = overlay.card()->findChild<QLabel *>(QStringLiteral("toastMessage"));
    ASSERT_NE(shortMessage, nullptr);
    // Under two line spacings, the new card's label is a single line.
    EXPECT_LT(shortMessage->height(), 2 * metrics.lineSpacing());
}

TEST_F(ToastCardTest, Screenshot)
{
    toasts.show(QStringLiteral("Dictation deleted"), QStringLiteral("checkmark.circle.fill"), Theme::Colors::green(),
        ToastManager::undoDuration, [] {});
    ASSERT_NE(overlay.card(), nullptr);
    ASSERT_TRUE(waitUntil([this] {
        const QRect card = overlay.card()->cardRect().translated(overlay.card()->pos());
        return card.right() + 1 == host.width() - ToastOverlay::edgeMargin;
    }));
    drainEvents();
    // The backdrop colour is set before grabbing, so the saved screenshot has a light background.
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0xec, 0xee, 0xf1));
    host.setPalette(palette);
    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QImage image = host.grab().toImage();
    ASSERT_TRUE(image.save(folder + QStringLiteral("/toast-with-undo.png")));
    // The card's own picture must hold its text: count dark pixels on it.
    const QImage card = overlay.card()->grab().toImage();
    int ink = 0;
    for (int y = 0; y < card.height(); ++y)
        for (int x = 0; x < card.width(); ++x)
            if (QColor(card.pixel(x, y)).saturation() > 120 || qGray(card.pixel(x, y)) < 120)
                ++ink;
    EXPECT_GT(ink, 60);
}
