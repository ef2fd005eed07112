/*
 * Builds and drives the tray icon and its menu for the shared instance from shared(). setupMenuBar
 * creates the icon and menu and connects each entry: About and dictation only emit signals, the
 * page entries emit showMainWindowRequested and then post a navigation notification, the
 * permission entry only posts, and Quit ends the application. updateRecordingState and
 * observeRecordingState retitle the dictation entry later, and they do nothing until setupMenuBar
 * has run.
 */
#include "shell/StatusBarManager.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "ui/AppIcon.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// Wraps the hotkey text in the idle title: for example "F5" gives "Start Dictation (F5)", and an
// empty text gives "Start Dictation ()".
QString startTitle(const QString &hotkeyText)
{
    return QStringLiteral("Start Dictation (") + hotkeyText + QLatin1Char(')');
}

} // namespace

StatusBarManager &StatusBarManager::shared()
{
    // Created on the first call and never deleted, so every caller gets the same object for the
    // rest of the process.
    static StatusBarManager *instance = new StatusBarManager;
    return *instance;
}

StatusBarManager::StatusBarManager(QObject *parent)
    : QObject(parent)
{
}

StatusBarManager::~StatusBarManager() = default;

void StatusBarManager::setupMenuBar(const QString &hotkeyText)
{
    // A second call replaces the icon; the old menu is destroyed when m_menu is reassigned below,
    // which clears the dictation QPointer until it is set again.
    delete m_statusItem;
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setObjectName(QStringLiteral("statusItem"));
    m_statusItem->setIcon(AppIcon::icon());
    m_statusItem->setToolTip(QStringLiteral("Zembra"));

    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("statusMenu"));
    // Each entry gets an object name, so it can be found by name, and is connected to one of this
    // object's slots; the action is returned for the entries that need more settings.
    const auto add = [this](const QString &name, const QString &title, void (StatusBarManager::*slot)()) {
        QAction *action = m_menu->addAction(title);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("aboutItem"), QStringLiteral("About Zembra"), &StatusBarManager::showAbout);
    m_menu->addSeparator();
    m_dictationMenuItem
        = add(QStringLiteral("dictationItem"), startTitle(hotkeyText), &StatusBarManager::toggleRecording);
    m_menu->addSeparator();
    add(QStringLiteral("historyItem"), QStringLiteral("History"), &StatusBarManager::openHistory);
    add(QStringLiteral("dictionaryItem"), QStringLiteral("Dictionary"), &StatusBarManager::openDictionary);
    add(QStringLiteral("hotkeysItem"), QStringLiteral("Hotkeys"), &StatusBarManager::openHotkeys);
    QAction *settings
        = add(QStringLiteral("settingsItem"), QStringLiteral("Settings"), &StatusBarManager::openSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_menu->addSeparator();
    add(QStringLiteral("permissionsItem"), QStringLiteral("Check Permissions..."),
        &StatusBarManager::checkPermissionsDialog);
    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit Zembra"));
    quit->setObjectName(QStringLiteral("quitItem"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so quit runs only after the menu has finished handling the click.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem->setContextMenu(m_menu.get());
    // A right click opens the context menu by itself; a left click opens the same
    // menu, as the tray is the program's only way in.
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click opens the menu here; other activation reasons are left to the tray
        // itself.
        if (reason == QSystemTrayIcon::Trigger)
            openMenu(QCursor::pos());
    });
    // Shown even when no tray exists yet: a session that starts the program
    // before its panel gets the icon once the tray appears.
    m_statusItem->show();
    SystemLog::write(QStringLiteral("✅ Menu bar setup complete"));
}

void StatusBarManager::openMenu(const QPoint &position)
{
    // Skipped while the menu is already open, so a second click does not pop it up again.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(position);
}

void StatusBarManager::updateRecordingState(bool isRecording, const QString &hotkeyText)
{
    // The QPointer is null before setupMenuBar and after the menu it belonged to is gone, so early
    // state changes are dropped.
    if (!m_dictationMenuItem)
        return;
    m_dictationMenuItem->setText(
        isRecording ? QStringLiteral("⏺ Stop Recording (") + hotkeyText + QLatin1Char(')') : startTitle(hotkeyText));
}

void StatusBarManager::observeRecordingState(std::function<QString()> hotkeyText)
{
    NotificationCenter::defaultCenter().addObserver(QStringLiteral("RecordingStateChanged"), this,
        [this, hotkeyText = std::move(hotkeyText)](const QVariantMap &userInfo) {
            const QVariant value = userInfo.value(QStringLiteral("isRecording"));
            // A missing key or a value of any other type is ignored, not read as false.
            if (value.typeId() != QMetaType::Bool)
                return;
            // The hotkey text is fetched for each change, so a hotkey changed since setup shows
            // up; with no function the title gets empty brackets.
            updateRecordingState(value.toBool(), hotkeyText ? hotkeyText() : QString());
        });
}

void StatusBarManager::showAbout()
{
    Q_EMIT showAboutRequested();
}

void StatusBarManager::toggleRecording()
{
    Q_EMIT toggleRecordingRequested();
}

void StatusBarManager::openPage(const QString &notificationName)
{
    // The signal comes first so the window exists before the navigation notification reaches it.
    Q_EMIT showMainWindowRequested();
    NotificationCenter::defaultCenter().post(notificationName);
}

void StatusBarManager::openHistory()
{
    openPage(QStringLiteral("navigateToHistory"));
}

void StatusBarManager::openDictionary()
{
    openPage(QStringLiteral("navigateToDictionary"));
}

void StatusBarManager::openHotkeys()
{
    openPage(QStringLiteral("navigateToHotkeys"));
}

void StatusBarManager::openSettings()
{
    openPage(QStringLiteral("navigateToSettings"));
}

void StatusBarManager::checkPermissionsDialog()
{
    NotificationCenter::defaultCenter().post(QStringLiteral("ShowPermissionsDialog"));
}
