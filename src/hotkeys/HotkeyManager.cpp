/*
 * Turns the user's stored bindings into registry entries for three functions, each under its own
 * base identifier with one identifier per list position. Each registration pass records why a
 * binding was not put in service and posts a change notification. For dictation and paste last, it
 * also tells the user once per key about keys another application holds. Every register and
 * unregister call first remembers what it was given; while a suspension is held it stops there,
 * and the last resume registers from what was remembered.
 */
#include "hotkeys/HotkeyManager.h"

#include "hotkeys/GlobalShortcutManager.h"
#include "hotkeys/KeyCaptureView.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"
#include "core/ErrorReporter.h"
#include "platform/Platform.h"
#include "platform/UserNotificationCenter.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace {

// Each press starts its own work on a later turn of the event loop.
void later(std::function<void()> work)
{
    // A zero-length timer runs the work once control returns to the event loop, with the
    // application object as its context.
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

bool HotkeyManager::isAcceptable(quint32 baseID, quint32 keyCode, quint32 modifiers)
{
    // Any of the four modifier masks makes a key acceptable for any function. With none set, only
    // Escape under the cancel base passes.
    constexpr quint32 anyModifier = HotkeyBinding::controlMask | HotkeyBinding::optionMask | HotkeyBinding::shiftMask
        | HotkeyBinding::commandMask;
    if ((modifiers & anyModifier) != 0)
        return true;
    return baseID == cancelBaseID && keyCode == KeyCaptureView::escapeKeyCode;
}

std::optional<QString> HotkeyManager::bindingProblem(const QUuid &bindingID) const
{
    const auto found = m_problems.constFind(bindingID);
    if (found == m_problems.constEnd())
        return std::nullopt;
    return *found;
}

int HotkeyManager::registerFunction(
    quint32 baseID, const QList<HotkeyBinding> &bindings, const std::function<void()> &callback)
{
    int succeeded = 0;
    // Same cap as the registry, so at most ten positions are tried.
    const int count = std::min<int>(static_cast<int>(bindings.size()), GlobalShortcutManager::maxBindingsPerFunction);
    for (int i = 0; i < count; ++i) {
        const HotkeyBinding &binding = bindings.at(i);
        const quint32 id = baseID + static_cast<quint32>(i);
        // The position keeps its identifier either way, so later bindings do not shift.
        if (!isAcceptable(baseID, binding.keyCode, binding.modifiers)) {
            // Any key from an earlier pass at this position is released, so an edited binding that
            // lost its modifier stops working at once.
            m_registry.unregister(id);
            m_problems.insert(binding.id, noModifierProblem);
            SystemLog::write(QStringLiteral("🟡 [Hotkey] %1 not registered: it has no modifier key")
                                 .arg(hotkeyDisplayString(binding.keyCode, binding.modifiers)));
            continue;
        }
        if (m_registry.registerHotKey(id, binding.keyCode, binding.modifiers, callback)) {
            // Success clears a problem left from an earlier pass.
            m_problems.remove(binding.id);
            ++succeeded;
        } else {
            m_problems.insert(binding.id, heldElsewhereProblem);
        }
    }
    if (bindings.size() > count) {
        SystemLog::write(QStringLiteral("⚠️ [Hotkey] only the first %1 of %2 bindings under %3 are registered")
                             .arg(count)
                             .arg(bindings.size())
                             .arg(baseID));
    }
    // Posted after every pass, even an unchanged one, so views that read bindingProblem stay
    // current.
    NotificationCenter::defaultCenter().post(registrationChangedNotification);
    return succeeded;
}

void HotkeyManager::registerDictationBindings(const AppSettings &settings)
{
    // The toggle is read when the deferred work runs, so it may be set after registration; while
    // it is unset a press does nothing.
    const int n = registerFunction(dictationBaseID, settings.dictationHotkeys, [this]() {
        later([this]() {
            if (m_toggleRecording)
                m_toggleRecording();
        });
    });
    SystemLog::write(QStringLiteral("✅ Dictation hotkeys registered: %1 binding(s)").arg(n));
    // Runs after registration, so isRegistered reflects this pass.
    reportRefusedBindings(dictationBaseID, settings.dictationHotkeys, QStringLiteral("dictation"));
}

void HotkeyManager::registerPasteLastBindings(const AppSettings &settings)
{
    const int n = registerFunction(pasteLastBaseID, settings.pasteLastHotkeys,
        []() { later([]() { NotificationCenter::defaultCenter().post(QStringLiteral("PasteLastTranscription")); }); });
    SystemLog::write(QStringLiteral("✅ Paste last hotkeys registered: %1 binding(s)").arg(n));
    reportRefusedBindings(pasteLastBaseID, settings.pasteLastHotkeys, QStringLiteral("paste last"));
}

void HotkeyManager::reportRefusedBindings(quint32 baseID, const QList<HotkeyBinding> &bindings, const QString &function)
{
    // The desktop refuses a key another application has grabbed; without a
    // word the user would press a dead key. Said once per key and launch: a
    // reload tries the key again, but does not repeat the notice.
    const int count = std::min<int>(static_cast<int>(bindings.size()), GlobalShortcutManager::maxBindingsPerFunction);
    for (int i = 0; i < count; ++i) {
        // Keys in service and keys rejected for lacking a modifier are skipped; only an acceptable
        // key the registry does not hold is reported.
        if (m_registry.isRegistered(baseID + static_cast<quint32>(i))
            || !isAcceptable(baseID, bindings.at(i).keyCode, bindings.at(i).modifiers))
            continue;
        const QString key = hotkeyDisplayString(bindings.at(i).keyCode, bindings.at(i).modifiers);
        // The remembered entry is the function name, a space and the combination, so the same
        // combination under two functions is reported once for each.
        if (m_refusalsReported.contains(function + QLatin1Char(' ') + key))
            continue;
        m_refusalsReported.insert(function + QLatin1Char(' ') + key);
        SystemLog::write(QStringLiteral("🔴 [Hotkey] %1 (%2) is held by another application").arg(key, function));
        // Without a notification service, only the log line remains.
        if (const auto notifications = Platform::servicePtr<UserNotificationCenter>())
            notifications->add(QStringLiteral("Hotkey Unavailable"),
                QStringLiteral("%1 is in use by another application, so the %2 shortcut does not work. "
                               "Choose another one in Zembra's Hotkeys settings.")
                    .arg(key, function));
    }
}

void HotkeyManager::registerCancelBindings(const AppSettings &settings)
{
    const int n = registerFunction(cancelBaseID, settings.cancelRecordingHotkeys,
        []() { later([]() { NotificationCenter::defaultCenter().post(QStringLiteral("CancelHotkeyTriggered")); }); });
    SystemLog::write(QStringLiteral("✅ Cancel recording hotkeys registered: %1/%2 binding(s)")
                         .arg(n)
                         .arg(settings.cancelRecordingHotkeys.size()));
    // An empty list is reported as a warning, since no key could then cancel a running dictation.
    if (settings.cancelRecordingHotkeys.isEmpty()) {
        ErrorReporter::capture(
            QStringLiteral("Cancel hotkey not configured (no bindings) — ESC-to-cancel will not work"),
            QStringLiteral("Hotkey"), ErrorReporter::Level::warning,
            { { QStringLiteral("function"), QStringLiteral("cancelRecording") } });
    }
}

void HotkeyManager::registerHotkeys(const AppSettings &settings)
{
    // Passing none leaves the remembered cancel wish as it was.
    remember(settings, std::nullopt);
    if (isSuspended())
        return;
    registerDictationBindings(settings);
    registerPasteLastBindings(settings);
}

void HotkeyManager::registerDictationHotkey(const AppSettings &settings)
{
    remember(settings, std::nullopt);
    if (!isSuspended())
        registerDictationBindings(settings);
}

void HotkeyManager::registerPasteLastHotkey(const AppSettings &settings)
{
    remember(settings, std::nullopt);
    if (!isSuspended())
        registerPasteLastBindings(settings);
}

void HotkeyManager::registerCancelHotkey(const AppSettings &settings)
{
    // True here means the cancel keys come back after a suspension.
    remember(settings, true);
    if (isSuspended())
        return;
    registerCancelBindings(settings);
}

void HotkeyManager::unregisterCancelHotkey()
{
    // Cleared even while suspended, so resume does not bring the cancel keys back.
    m_cancelWanted = false;
    if (isSuspended())
        return;
    // Releases all ten cancel identifiers, whether or not each one was held.
    m_registry.unregisterRange(cancelBaseID, GlobalShortcutManager::maxBindingsPerFunction);
    SystemLog::write(QStringLiteral("✅ Cancel recording hotkey unregistered"));
}

void HotkeyManager::reloadAllHotkeys(const AppSettings &settings, bool includeCancel)
{
    remember(settings, includeCancel);
    if (isSuspended())
        return;
    SystemLog::write(QStringLiteral("🔵 [Hotkey] Reloading all hotkey settings..."));
    // Identifiers 1, 2 and 3 lie outside every function's range, so they are released one by one.
    for (quint32 id : { 1U, 2U, 3U })
        m_registry.unregister(id);
    // Every range is emptied first, so positions beyond a now-shorter list lose their keys.
    for (quint32 base : { dictationBaseID, pasteLastBaseID, cancelBaseID })
        m_registry.unregisterRange(base, GlobalShortcutManager::maxBindingsPerFunction);
    registerDictationBindings(settings);
    registerPasteLastBindings(settings);
    if (includeCancel)
        registerCancelBindings(settings);
}

void HotkeyManager::updateCancelHotkey(const AppSettings &settings, bool isRecording, bool isTranscribing)
{
    // When recording stops while the previous transcription still runs, isTranscribing is true, so
    // the cancel keys are registered again instead of removed.
    if (isRecording || isTranscribing)
        registerCancelHotkey(settings);
    else
        unregisterCancelHotkey();
}

void HotkeyManager::remember(const AppSettings &settings, std::optional<bool> cancelWanted)
{
    // Stored even when not suspended, so a later suspension restores the newest settings.
    m_wantedSettings = settings;
    if (cancelWanted)
        m_cancelWanted = *cancelWanted;
}

HotkeyManager::Suspension HotkeyManager::suspend()
{
    // Only the first of nested suspensions releases the three ranges. The counter pairs each
    // Suspension with one resume.
    if (m_suspensions++ == 0) {
        for (quint32 base : { dictationBaseID, pasteLastBaseID, cancelBaseID })
            m_registry.unregisterRange(base, GlobalShortcutManager::maxBindingsPerFunction);
        SystemLog::write(QStringLiteral("🔵 [Hotkey] Hotkeys paused while a shortcut is recorded"));
    }
    return Suspension(this);
}

void HotkeyManager::resume()
{
    // An extra resume at zero does nothing; only the call that brings the count to zero restores
    // keys.
    if (m_suspensions == 0 || --m_suspensions > 0)
        return;
    SystemLog::write(QStringLiteral("🔵 [Hotkey] Hotkeys back in service"));
    // Keys never registered before the pause stay unregistered after it.
    if (!m_wantedSettings)
        return;
    // Copied, so the passes below work from one set of settings even if m_wantedSettings is
    // replaced while they run.
    const AppSettings settings = *m_wantedSettings;
    registerDictationBindings(settings);
    registerPasteLastBindings(settings);
    if (m_cancelWanted)
        registerCancelBindings(settings);
}

// The moved-from suspension becomes inactive, so only one of the two resumes the manager.
HotkeyManager::Suspension::Suspension(Suspension &&other) noexcept
    : m_manager(std::exchange(other.m_manager, nullptr))
{
}

HotkeyManager::Suspension &HotkeyManager::Suspension::operator=(Suspension &&other) noexcept
{
    // Assigning over an active suspension ends it first. Self-assignment keeps it as it is.
    if (this != &other) {
        release();
        m_manager = std::exchange(other.m_manager, nullptr);
    }
    return *this;
}

void HotkeyManager::Suspension::release()
{
    // The pointer is cleared before resuming, so a second release, or the destructor after one,
    // does nothing.
    if (HotkeyManager *manager = std::exchange(m_manager, nullptr))
        manager->resume();
}
