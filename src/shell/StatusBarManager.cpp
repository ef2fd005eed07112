#include "shell/StatusBarManager.h"

#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace {

// A monochrome microphone; the desktop's theme recolours nothing, so it is drawn
// in a mid grey that reads on light and dark panels.
QIcon menuBarIcon()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(128, 128, 128);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(22, 6, 20, 34), 10, 10);
    QPen pen(ink, 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(14, 28);
    cup.cubicTo(14, 52, 50, 52, 50, 28);
    painter.drawPath(cup);
    painter.drawLine(32, 48, 32, 58);
    painter.drawLine(22, 58, 42, 58);
    return QIcon(pixmap);
}

QString startTitle(const QString &hotkeyText)
{
    return QStringLiteral("Start Dictation (") + hotkeyText + QLatin1Char(')');
}

} // namespace

StatusBarManager &StatusBarManager::shared()
{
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
    delete m_statusItem;
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setObjectName(QStringLiteral("statusItem"));
    m_statusItem->setIcon(menuBarIcon());
    m_statusItem->setToolTip(QStringLiteral("Zembra"));

    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("statusMenu"));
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
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_statusItem->setContextMenu(m_menu.get());
    // Shown even when no tray exists yet: a session that starts the program
    // before its panel gets the icon once the tray appears.
    m_statusItem->show();
    SystemLog::write(QStringLiteral("✅ Menu bar setup complete"));
}

void StatusBarManager::updateRecordingState(bool isRecording, const QString &hotkeyText)
{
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
            if (value.typeId() != QMetaType::Bool)
                return;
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
