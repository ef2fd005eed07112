#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPoint;
class QSystemTrayIcon;

// The tray item and its menu: About, start/stop dictation with the dictation
// hotkey's text, the four main pages, the permission check and Quit. Without a
// tray host the menu still exists (and its actions work); it just has nowhere
// to show. Main thread only.
class StatusBarManager final : public QObject
{
    Q_OBJECT
public:
    static StatusBarManager &shared();

    explicit StatusBarManager(QObject *parent = nullptr);
    ~StatusBarManager() override;

    void setupMenuBar(const QString &hotkeyText);
    void updateRecordingState(bool isRecording, const QString &hotkeyText);
    // Opens the menu at `position` (global), as a click on the tray icon does.
    void openMenu(const QPoint &position);

    // Retitles the dictation entry on every "RecordingStateChanged" that carries
    // a Bool "isRecording", with the hotkey text `hotkeyText` gives at that moment.
    void observeRecordingState(std::function<QString()> hotkeyText);

    QMenu *menu() const { return m_menu.get(); }
    QAction *dictationMenuItem() const { return m_dictationMenuItem; }
    QSystemTrayIcon *statusItem() const { return m_statusItem; }

    // The menu actions.
    void showAbout();
    void toggleRecording();
    void openHistory();
    void openDictionary();
    void openHotkeys();
    void openSettings();
    void checkPermissionsDialog();

Q_SIGNALS:
    void showAboutRequested();
    void toggleRecordingRequested();
    // Emitted before each navigation notification, so the window exists when it arrives.
    void showMainWindowRequested();

private:
    void openPage(const QString &notificationName);

    QSystemTrayIcon *m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_menu;
    QPointer<QAction> m_dictationMenuItem;
};
