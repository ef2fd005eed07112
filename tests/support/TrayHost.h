#pragma once

#include <QPoint>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// A real XEmbed system tray (trayer, a panel holding only a tray) on the test's
// X display, for tests that click the program's tray icon like a user.
// Needs the desktop session of scripts/with-test-services and the xcb platform.
class TrayHost final
{
public:
    TrayHost() = default;
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    // Starts the tray and waits until it owns the system tray selection of the
    // default screen. On failure `error` says why.
    bool start(QString *error);

    // The window Qt docks into a tray for `icon` (null before it is shown).
    static QWidget *iconWindow(const QSystemTrayIcon &icon);
    // The icon's window sits inside the tray's window (reparented away from the root).
    static bool isEmbedded(const QSystemTrayIcon &icon);
    // The middle of the icon on the screen.
    static QPoint iconCentre(const QSystemTrayIcon &icon);
    // Moves the pointer there, waits until the widget of ours under it knows,
    // and presses and releases `button` (1 left, 3 right) through XTest, as a
    // user's click arrives. Fails, pressing nothing, when the pointer never
    // gets there.
    [[nodiscard]] static ::testing::AssertionResult click(QPoint position, int button);
    // Clicks the entry `action` of the open menu `menu` with the left button.
    [[nodiscard]] static ::testing::AssertionResult clickMenuEntry(const QMenu &menu, QAction *action);

private:
    QProcess m_tray;
};
