#include "hotkeys/HotkeyManager.h"

#include "hotkeys/GlobalShortcutManager.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "core/ErrorReporter.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Each press starts its own work on a later turn of the event loop.
void later(std::function<void()> work)
{
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

} // namespace

HotkeyManager &HotkeyManager::shared()
{
    static HotkeyManager instance(GlobalShortcutManager::shared());
    return instance;
}

HotkeyManager::HotkeyManager(GlobalShortcutManager &registry)
    : m_registry(registry)
{
}

void HotkeyManager::registerDictationBindings(const AppSettings &settings)
{
    const int n = m_registry.registerBindings(dictationBaseID, settings.dictationHotkeys, [this]() {
        later([this]() {
            if (m_toggleRecording)
                m_toggleRecording();
        });
    });
    SystemLog::write(QStringLiteral("✅ Dictation hotkeys registered: %1 binding(s)").arg(n));
}

void HotkeyManager::registerPasteLastBindings(const AppSettings &settings)
{
    const int n = m_registry.registerBindings(pasteLastBaseID, settings.pasteLastHotkeys,
        []() { later([]() { NotificationCenter::defaultCenter().post(QStringLiteral("PasteLastTranscription")); }); });
    SystemLog::write(QStringLiteral("✅ Paste last hotkeys registered: %1 binding(s)").arg(n));
}

void HotkeyManager::registerCancelBindings(const AppSettings &settings)
{
    const int n = m_registry.registerBindings(cancelBaseID, settings.cancelRecordingHotkeys,
        []() { later([]() { NotificationCenter::defaultCenter().post(QStringLiteral("CancelHotkeyTriggered")); }); });
    SystemLog::write(QStringLiteral("✅ Cancel recording hotkeys registered: %1/%2 binding(s)")
                         .arg(n)
                         .arg(settings.cancelRecordingHotkeys.size()));
    if (settings.cancelRecordingHotkeys.isEmpty()) {
        ErrorReporter::capture(
            QStringLiteral("Cancel hotkey not configured (no bindings) — ESC-to-cancel will not work"),
            QStringLiteral("Hotkey"), ErrorReporter::Level::warning,
            { { QStringLiteral("function"), QStringLiteral("cancelRecording") } });
    }
}

void HotkeyManager::registerHotkeys(const AppSettings &settings)
{
    registerDictationBindings(settings);
    registerPasteLastBindings(settings);
}

void HotkeyManager::registerCancelHotkey(const AppSettings &settings)
{
    registerCancelBindings(settings);
}

void HotkeyManager::unregisterCancelHotkey()
{
    m_registry.unregisterRange(cancelBaseID, GlobalShortcutManager::maxBindingsPerFunction);
    SystemLog::write(QStringLiteral("✅ Cancel recording hotkey unregistered"));
}

void HotkeyManager::reloadAllHotkeys(const AppSettings &settings, bool includeCancel)
{
    SystemLog::write(QStringLiteral("🔵 [Hotkey] Reloading all hotkey settings..."));
    for (quint32 id : { 1U, 2U, 3U })
        m_registry.unregister(id);
    for (quint32 base : { dictationBaseID, pasteLastBaseID, cancelBaseID })
        m_registry.unregisterRange(base, GlobalShortcutManager::maxBindingsPerFunction);
    registerDictationBindings(settings);
    registerPasteLastBindings(settings);
    if (includeCancel)
        registerCancelBindings(settings);
}

void HotkeyManager::updateCancelHotkey(const AppSettings &settings, bool isRecording, bool isTranscribing)
{
    if (isRecording || isTranscribing)
        registerCancelHotkey(settings);
    else
        unregisterCancelHotkey();
}
