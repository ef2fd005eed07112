#pragma once

#include "core/AppSettings.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class GlobalShortcutManager;

// Binds the three hot-key functions to the registry: dictation (100…109)
// toggles a recording, paste last (200…209) posts "PasteLastTranscription",
// cancel (300…309) posts "CancelHotkeyTriggered". Each press does its work on a
// later turn of the main event loop. Logs to the system log. Main thread only.
class HotkeyManager final
{
public:
    static constexpr quint32 dictationBaseID = 100;
    static constexpr quint32 pasteLastBaseID = 200;
    static constexpr quint32 cancelBaseID = 300;

    // Posted (no user info) after the keys of a function were registered
    // again, so whatever shows bindingProblem() can look again.
    static inline const QString registrationChangedNotification = QStringLiteral("HotkeyRegistrationChanged");
    static inline const QString noModifierProblem
        = QStringLiteral("Not active: needs a modifier key (Ctrl, Alt, Shift or Super)");
    static inline const QString heldElsewhereProblem = QStringLiteral("Not active: in use by another application");

    static HotkeyManager &shared();

    // A key without a modifier would be taken from every application (a plain
    // letter could no longer be typed anywhere). Escape alone is the one such
    // key allowed, and only to cancel: it is grabbed only while a dictation runs.
    static bool isAcceptable(quint32 baseID, quint32 keyCode, quint32 modifiers);

    // Why the stored binding `bindingID` was not put in service the last time
    // its function was registered; none when it was, or was not tried.
    std::optional<QString> bindingProblem(const QUuid &bindingID) const;

    explicit HotkeyManager(GlobalShortcutManager &registry);

    // What a dictation press runs; the launch sequence connects the orchestrator's toggle.
    void setToggleRecordingAction(std::function<void()> action) { m_toggleRecording = std::move(action); }

    void registerHotkeys(const AppSettings &settings);
    void registerCancelHotkey(const AppSettings &settings);
    void unregisterCancelHotkey();
    void reloadAllHotkeys(const AppSettings &settings, bool includeCancel);
    void registerDictationHotkey(const AppSettings &settings);
    void registerPasteLastHotkey(const AppSettings &settings);

    // The cancel keys follow the pipeline: present while a recording or a
    // transcription runs, removed only once neither does. Callers pass both
    // flags on every change of either, so a transcription ending while the next
    // recording runs keeps them.
    void updateCancelHotkey(const AppSettings &settings, bool isRecording, bool isTranscribing);

    // Holds every global hot key out of service while an editor captures a
    // combination: with a grab in place the desktop fires the function instead
    // of handing the keys to the editor. The keys come back when the last
    // suspension ends, from the newest settings any call passed meanwhile;
    // calls made while suspended grab nothing.
    class Suspension final
    {
    public:
        Suspension() = default;
        Suspension(Suspension &&other) noexcept;
        Suspension &operator=(Suspension &&other) noexcept;
        Suspension(const Suspension &) = delete;
        Suspension &operator=(const Suspension &) = delete;
        ~Suspension() { release(); }

        bool isActive() const { return m_manager != nullptr; }
        // Ends this suspension early; harmless when already ended.
        void release();

    private:
        friend class HotkeyManager;
        explicit Suspension(HotkeyManager *manager)
            : m_manager(manager)
        {
        }
        HotkeyManager *m_manager = nullptr;
    };
    [[nodiscard]] Suspension suspend();
    bool isSuspended() const { return m_suspensions > 0; }

private:
    void resume();
    // What the keys should be once no suspension holds them.
    void remember(const AppSettings &settings, std::optional<bool> cancelWanted);

    void registerDictationBindings(const AppSettings &settings);
    void registerPasteLastBindings(const AppSettings &settings);
    void registerCancelBindings(const AppSettings &settings);
    // Registers a list under base + position and notes each binding's problem.
    int registerFunction(quint32 baseID, const QList<HotkeyBinding> &bindings, const std::function<void()> &callback);
    // A user notification for each binding the desktop refused, once per launch.
    void reportRefusedBindings(quint32 baseID, const QList<HotkeyBinding> &bindings, const QString &function);

    GlobalShortcutManager &m_registry;
    std::function<void()> m_toggleRecording;
    QSet<QString> m_refusalsReported;
    QHash<QUuid, QString> m_problems;
    int m_suspensions = 0;
    std::optional<AppSettings> m_wantedSettings;
    bool m_cancelWanted = false;
};
