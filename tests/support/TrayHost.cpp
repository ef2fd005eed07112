#include "support/TrayHost.h"

#include "support/TestEnvironment.h"
#include "support/TrayHostX11.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

using namespace std::chrono_literals;

TrayHost::~TrayHost()
{
    if (m_tray.state() != QProcess::NotRunning) {
        m_tray.terminate();
        if (!m_tray.waitForFinished(3000)) {
            m_tray.kill();
            m_tray.waitForFinished(3000);
        }
    }
}

bool TrayHost::start(QString *error)
{
    if (TrayHostX11::systemTrayOwned()) {
        *error = QStringLiteral("another system tray already runs on this display");
        return false;
    }
    m_tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A panel along the bottom edge holding only the tray, sized to its icons.
    m_tray.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"), QStringLiteral("center"),
            QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("32"),
            QStringLiteral("--SetDockType"), QStringLiteral("true"), QStringLiteral("--transparent"),
            QStringLiteral("false") });
    if (!m_tray.waitForStarted(5000)) {
        *error = QStringLiteral("trayer did not start: ") + m_tray.errorString();
        return false;
    }
    if (!waitUntil([this] { return TrayHostX11::systemTrayOwned() || m_tray.state() == QProcess::NotRunning; }, 10s)
        || m_tray.state() == QProcess::NotRunning) {
        *error = QStringLiteral("trayer never took the system tray selection");
        return false;
    }
    return true;
}

QWidget *TrayHost::iconWindow(const QSystemTrayIcon &icon)
{
    if (!icon.isVisible())
        return nullptr;
    // Qt's XEmbed tray icon is a top-level widget of its own class.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0)
            return widget;
    }
    return nullptr;
}

bool TrayHost::isEmbedded(const QSystemTrayIcon &icon)
{
    const QWidget *window = iconWindow(icon);
    return window && window->isVisible() && TrayHostX11::hasNonRootParent(window->winId())
        && TrayHostX11::rootGeometry(window->winId()).width > 0;
}

QPoint TrayHost::iconCentre(const QSystemTrayIcon &icon)
{
    // Asked of the X server: once docked, the icon's window lives inside the
    // tray's, and Qt's idea of its screen position may be relative to that.
    const QWidget *window = iconWindow(icon);
    if (!window)
        return {};
    const TrayHostX11::Rect rect = TrayHostX11::rootGeometry(window->winId());
    return QRect(rect.x, rect.y, rect.width, rect.height).center();
}

::testing::AssertionResult TrayHost::click(QPoint position, int button)
{
    // The pointer arrives first, as a user's does; the window under it learns
    // of it before the button goes down.
    TrayHostX11::movePointer(position.x(), position.y());
    const bool arrived = waitUntil(
        [position] {
            const QWidget *under = QApplication::widgetAt(position);
            return under && under->underMouse();
        },
        10s);
    if (!arrived) {
        const QWidget *under = QApplication::widgetAt(position);
        return ::testing::AssertionFailure()
            << "the pointer never reached " << position.x() << "," << position.y()
            << " (the widget there: " << (under ? under->metaObject()->className() : "none")
            << "); no button was pressed";
    }
    TrayHostX11::click(position.x(), position.y(), static_cast<unsigned int>(button));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult TrayHost::clickMenuEntry(const QMenu &menu, QAction *action)
{
    return click(menu.mapToGlobal(menu.actionGeometry(action).center()), 1);
}
