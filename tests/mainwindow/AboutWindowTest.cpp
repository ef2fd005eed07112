/*
 * Tests the About view and the shared controller that owns the About window. The view tests build
 * `AboutView` directly from a `Content` of version, build and icon. They check the order, text,
 * fonts and secondary palette of its labels, and how each empty version field falls back. The
 * controller tests use the process-wide `AboutWindowController::shared()`, so both work on the
 * same window. They check that it is built hidden with a fixed size and a close button only, and
 * that `show()` centres and activates it and reuses it after a close.
 */
#include "mainwindow/AboutView.h"
#include "mainwindow/AboutWindowController.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Returns "<missing>" for an absent label, so a failed lookup shows up as a readable text mismatch
// instead of a crash.
QString labelText(const QWidget &view, const char *name)
{
    const auto *label = view.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Finds About windows among all top-level widgets by object name, so the tests can count them.
QList<QWidget *> aboutWindows()
{
    QList<QWidget *> result;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("aboutWindow"))
            result.append(widget);
    }
    return result;
}

// The order is read from `children()`, which lists the labels in the order they were added. That
// order is icon, name, version, tag line. The version and tag line must be plain text with a
// translucent text colour, and their pixel sizes are 12 and 13.
TEST(AboutViewTest, ShowsTheIconNameVersionAndTagLineInOrder)
{
    const AboutView view(AboutView::Content { QStringLiteral("2.0"), QStringLiteral("57"), QPixmap(96, 96) }, nullptr);
    EXPECT_EQ(view.size(), QSize(280, 300));

    QStringList order;
    for (const QObject *child : view.children()) {
        if (const auto *label = qobject_cast<const QLabel *>(child))
            order.append(label->objectName());
    }
    EXPECT_EQ(order,
        QStringList({ QStringLiteral("appIcon"), QStringLiteral("nameLabel"), QStringLiteral("versionLabel"),
            QStringLiteral("taglineLabel") }));
    EXPECT_EQ(labelText(view, "nameLabel"), QStringLiteral("Zembra"));
    EXPECT_EQ(labelText(view, "versionLabel"), QStringLiteral("Version 2.0 (57)"));
    EXPECT_EQ(labelText(view, "taglineLabel"), QStringLiteral("AI-powered dictation for Linux"));

    const auto *icon = view.findChild<QLabel *>(QStringLiteral("appIcon"));
    EXPECT_EQ(icon->size(), QSize(96, 96));
    const auto *name = view.findChild<QLabel *>(QStringLiteral("nameLabel"));
    EXPECT_EQ(name->font().pixelSize(), 24);
    EXPECT_EQ(name->font().weight(), QFont::DemiBold);
    for (const char *secondary : { "versionLabel", "taglineLabel" }) {
        const auto *label = view.findChild<QLabel *>(QString::fromLatin1(secondary));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_LT(label->palette().color(QPalette::WindowText).alpha(), 255) << secondary << " is secondary";
    }
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("versionLabel"))->font().pixelSize(), 12);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("taglineLabel"))->font().pixelSize(), 13);
}

// Each empty field falls back on its own: an empty version shows as 1.0 and an empty build as 1.
// For example, "3.1.4" with no build reads "Version 3.1.4 (1)". The icon is left empty here.
TEST(AboutViewTest, EachMissingVersionValueFallsBackOnItsOwn)
{
    struct Case
    {
        const char *version;
        const char *build;
        const char *line;
    };
    for (const Case &c : { Case { "2.0", "57", "Version 2.0 (57)" }, Case { "", "", "Version 1.0 (1)" },
             Case { "3.1.4", "", "Version 3.1.4 (1)" }, Case { "", "88", "Version 1.0 (88)" } }) {
        const AboutView view(
            AboutView::Content { QString::fromLatin1(c.version), QString::fromLatin1(c.build), {} }, nullptr);
        EXPECT_EQ(labelText(view, "versionLabel"), QString::fromUtf8(c.line)) << c.version << "/" << c.build;
    }
}

// A null pixmap means no icon label is created at all.
TEST(AboutViewTest, WithoutAnIconTheStackStartsWithTheName)
{
    const AboutView view(AboutView::Content { QStringLiteral("1.0"), QStringLiteral("1"), QPixmap() }, nullptr);
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("appIcon")), nullptr);
    EXPECT_EQ(labelText(view, "nameLabel"), QStringLiteral("Zembra"));
}

// A default-built view shows this build's version string and build number, and it has an icon.
TEST(AboutViewTest, ThisBuildShowsTheProjectVersionAndBuildNumberAndItsIcon)
{
    const AboutView::Content content = AboutView::Content::ofThisBuild(1.0);
    EXPECT_EQ(content.shortVersion, QStringLiteral(ZEMBRA_VERSION));
    EXPECT_EQ(content.build, QStringLiteral(ZEMBRA_BUILD_NUMBER));
    EXPECT_FALSE(content.icon.isNull());
    const AboutView view;
    EXPECT_EQ(labelText(view, "versionLabel"), QStringLiteral("Version " ZEMBRA_VERSION " (" ZEMBRA_BUILD_NUMBER ")"));
    EXPECT_NE(view.findChild<QLabel *>(QStringLiteral("appIcon")), nullptr);
}

// The shared controller lives for the whole test process, as it does in the program.
TEST(AboutWindowControllerTest, IsOneFixedClosableWindowBuiltOnFirstUseAndNotShownYet)
{
    // `shared()` returns the same object each time. Its `window()` builds the window on first use
    // and leaves it hidden.
    AboutWindowController &controller = AboutWindowController::shared();
    EXPECT_EQ(&controller, &AboutWindowController::shared());
    QWidget *window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(aboutWindows(), QList<QWidget *>({ window }));
    EXPECT_FALSE(window->isVisible()) << "built, not shown: show() does that";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("About Zembra"));
    EXPECT_FALSE(window->windowIcon().isNull());
    // Size, minimum and maximum are all 280×320, so the window cannot be resized. The flags give a
    // title and a close button, with no minimise or maximise button.
    EXPECT_EQ(window->size(), QSize(280, 320));
    EXPECT_EQ(window->minimumSize(), QSize(280, 320));
    EXPECT_EQ(window->maximumSize(), QSize(280, 320));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_NE(window->findChild<AboutView *>(), nullptr);
}

// Calling `show()` twice still leaves exactly one window, and it becomes the active one. It is
// centred on the screen's available area to within 2 px in Manhattan distance. A manual move and a
// close do not stop the next `show()` from centring the same window again.
TEST(AboutWindowControllerTest, ShowCentresRaisesAndReusesTheSameWindowAfterAMoveAndAClose)
{
    AboutWindowController &controller = AboutWindowController::shared();
    QWidget *window = controller.window();
    const AboutView *view = window->findChild<AboutView *>();
    const QPoint screenCentre = window->screen()->availableGeometry().center();

    controller.show();
    controller.show();
    // Showing and activating happen through the window system, so the test polls instead of
    // checking at once.
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
    EXPECT_EQ(aboutWindows().size(), 1);
    EXPECT_LE((window->frameGeometry().center() - screenCentre).manhattanLength(), 2);

    window->move(10, 20);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller.window(), window) << "closing only hides it";

    controller.show();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
    EXPECT_EQ(aboutWindows(), QList<QWidget *>({ window }));
    EXPECT_EQ(window->findChild<AboutView *>(), view) << "never rebuilt";
    EXPECT_LE((window->frameGeometry().center() - screenCentre).manhattanLength(), 2) << "centred again";

    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    // The screenshot is taken while the window is shown, then the window is closed, so no About
    // window stays visible after the test.
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/about_window.png")));
    window->close();
}

} // namespace
