/*
 * Keeps system-wide hot keys through a registrar service. Registering stores the callback under
 * its identifier and installs one press handler on the first registration; that handler comes off
 * again once no identifier remains. The handler queues each press to the main event loop, where
 * deliverPress looks the callback up afresh, so an identifier unregistered in between gets
 * nothing. m_hotKeyRefs records the identifiers the registrar accepted. m_callbacks holds a
 * callback while its registration is tried and loses it if that fails.
 */
#include "hotkeys/GlobalShortcutManager.h"

#include "platform/HotKeyRegistrar.h"
#include "platform/Platform.h"
#include "platform/SystemLog.h"
#include "core/ErrorReporter.h"

GlobalShortcutManager &GlobalShortcutManager::shared()
{
    static GlobalShortcutManager *instance = new GlobalShortcutManager(Platform::servicePtr<HotKeyRegistrar>());
    return *instance;
}

GlobalShortcutManager::GlobalShortcutManager(std::shared_ptr<HotKeyRegistrar> registrar, QObject *parent)
    : QObject(parent)
    , m_registrar(std::move(registrar))
{
}

GlobalShortcutManager::~GlobalShortcutManager()
{
    if (m_registrar)
        unregister(std::nullopt);
}

bool GlobalShortcutManager::registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers, Callback callback)
{
    // Releases any key already under this identifier. If it was the last one, the handler comes
    // off here and is installed again just below.
    unregister(id);
    m_callbacks[id] = std::move(callback);

    if (!m_handlerInstalled) {
        // Without a registrar the status is -1, which takes the same path as a failed install.
        const int status = m_registrar ? m_registrar->installPressHandler([this](quint32 pressed) {
            // The callback runs on a later turn, never inside the event dispatch.
            QMetaObject::invokeMethod(
                this, [this, pressed]() { deliverPress(pressed); }, Qt::QueuedConnection);
        })
                                       : -1;
        if (status != 0) {
            SystemLog::write(
                QStringLiteral("🔴 GlobalShortcutManager: Failed to install event handler: %1").arg(status));
            // The callback stored above is dropped, so a failed call leaves no callback behind.
            m_callbacks.erase(id);
            return false;
        }
        m_handlerInstalled = true;
    }

    const int status = m_registrar->registerHotKey(id, keyCode, modifiers);
    if (status == 0) {
        m_hotKeyRefs[id] = true;
        SystemLog::write(QStringLiteral("✅ GlobalShortcutManager: Hotkey %1 registered (keyCode: %2, modifiers: %3)")
                             .arg(id)
                             .arg(keyCode)
                             .arg(modifiers));
        return true;
    }

    SystemLog::write(QStringLiteral("🔴 GlobalShortcutManager: Failed to register hotkey: %1").arg(status));
    ErrorReporter::capture(QStringLiteral("Hotkey registration failed (Carbon RegisterEventHotKey)"),
        QStringLiteral("Hotkey"), ErrorReporter::Level::error,
        { { QStringLiteral("id"), QVariant::fromValue(id) },
            { QStringLiteral("keyCode"), QVariant::fromValue(keyCode) },
            { QStringLiteral("modifiers"), QVariant::fromValue(modifiers) },
            { QStringLiteral("osstatus"), QVariant::fromValue(static_cast<qint64>(status)) } });
    // The handler installed above stays until a later unregistration finds no key left.
    m_callbacks.erase(id);
    return false;
}

void GlobalShortcutManager::unregister(std::optional<quint32> id)
{
    if (id) {
        // Only an identifier the registrar accepted is released; an unknown one changes nothing
        // but still lets an idle handler come off.
        if (m_hotKeyRefs.erase(*id) > 0) {
            m_registrar->unregisterHotKey(*id);
            m_callbacks.erase(*id);
        }
    } else {
        // Each accepted key is released before both maps are emptied.
        for (const auto &[registered, live] : m_hotKeyRefs)
            m_registrar->unregisterHotKey(registered);
        m_hotKeyRefs.clear();
        m_callbacks.clear();
    }
    removeHandlerIfIdle();
}

int GlobalShortcutManager::registerBindings(
    quint32 baseID, const QList<HotkeyBinding> &bindings, const Callback &callback)
{
    // Identifiers past a function's ten would be out of reach of its range
    // unregistration and stay grabbed for good.
    if (bindings.size() > maxBindingsPerFunction) {
        SystemLog::write(
            QStringLiteral("⚠️ GlobalShortcutManager: only the first %1 of %2 bindings under %3 are registered")
                .arg(maxBindingsPerFunction)
                .arg(bindings.size())
                .arg(baseID));
    }
    int succeeded = 0;
    // With 12 bindings under base 100, identifiers 100 to 109 are tried and the last two bindings
    // are only logged.
    const int count = std::min<int>(static_cast<int>(bindings.size()), maxBindingsPerFunction);
    for (int i = 0; i < count; ++i) {
        const HotkeyBinding &binding = bindings.at(i);
        if (registerHotKey(baseID + static_cast<quint32>(i), binding.keyCode, binding.modifiers, callback))
            ++succeeded;
    }
    return succeeded;
}

void GlobalShortcutManager::unregisterRange(quint32 baseID, int count)
{
    for (int i = 0; i < count; ++i) {
        const quint32 id = baseID + static_cast<quint32>(i);
        // Identifiers that were never accepted are skipped without calling the registrar.
        if (m_hotKeyRefs.erase(id) == 0)
            continue;
        m_registrar->unregisterHotKey(id);
        m_callbacks.erase(id);
        // Checked after each release, so the handler comes off as soon as the last key goes.
        removeHandlerIfIdle();
    }
}

bool GlobalShortcutManager::isRegistered(std::optional<quint32> id) const
{
    // Without an identifier, this asks whether any key at all is held.
    if (!id)
        return !m_hotKeyRefs.empty();
    return m_hotKeyRefs.count(*id) > 0;
}

void GlobalShortcutManager::removeHandlerIfIdle()
{
    if (m_hotKeyRefs.empty() && m_handlerInstalled) {
        m_registrar->removePressHandler();
        m_handlerInstalled = false;
    }
}

void GlobalShortcutManager::deliverPress(quint32 id)
{
    // A press that arrives after its identifier was unregistered finds nothing and is ignored.
    const auto found = m_callbacks.find(id);
    if (found == m_callbacks.end())
        return;
    // A copy: the callback may unregister its own identifier.
    const Callback callback = found->second;
    if (callback)
        callback();
}
