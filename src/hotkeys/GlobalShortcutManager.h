#pragma once

#include "core/HotkeyBinding.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class HotKeyRegistrar;

// System-wide hot keys by 32-bit identifier. Each hot-key function owns ten
// identifiers from its base (dictation 100, paste last 200, cancel 300). A press
// runs the identifier's callback on a later turn of the main event loop, and
// only if the identifier is still registered then. Main thread only.
class GlobalShortcutManager final : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    static constexpr int maxBindingsPerFunction = 10;

    static GlobalShortcutManager &shared();

    explicit GlobalShortcutManager(std::shared_ptr<HotKeyRegistrar> registrar, QObject *parent = nullptr);
    ~GlobalShortcutManager() override;

    bool registerHotKey(quint32 id, quint32 keyCode, quint32 modifiers, Callback callback);
    // None: every hot key.
    void unregister(std::optional<quint32> id);
    // Registers the first `maxBindingsPerFunction` bindings under base + position;
    // returns how many registrations succeeded.
    int registerBindings(quint32 baseID, const QList<HotkeyBinding> &bindings, const Callback &callback);
    void unregisterRange(quint32 baseID, int count);
    bool isRegistered(std::optional<quint32> id) const;

    bool isHandlerInstalled() const { return m_handlerInstalled; }

private:
    void removeHandlerIfIdle();
    void deliverPress(quint32 id);

    std::shared_ptr<HotKeyRegistrar> m_registrar;
    std::map<quint32, bool> m_hotKeyRefs;
    std::map<quint32, Callback> m_callbacks;
    bool m_handlerInstalled = false;
};
