#pragma once

#include <QString>

// Names of the in-process notifications that tie the indicator, the shell, the
// Dictionary page and the main window together. Each is posted on
// NotificationCenter::defaultCenter() with an empty user info. Posters elsewhere
// may spell the literal themselves, so each value is exactly its own name.
struct NotificationName final
{
    static inline const QString cancelRecording = QStringLiteral("cancelRecording");
    static inline const QString finishRecording = QStringLiteral("finishRecording");
    static inline const QString showOnboarding = QStringLiteral("showOnboarding");
    static inline const QString testPermissionBanner = QStringLiteral("testPermissionBanner");
    static inline const QString simulateFailedTranscription = QStringLiteral("simulateFailedTranscription");
    static inline const QString testDictionaryWarning = QStringLiteral("testDictionaryWarning");
    static inline const QString testDictionaryCritical = QStringLiteral("testDictionaryCritical");
    static inline const QString navigateToHistory = QStringLiteral("navigateToHistory");
    static inline const QString navigateToDictionary = QStringLiteral("navigateToDictionary");
    static inline const QString navigateToHotkeys = QStringLiteral("navigateToHotkeys");
    static inline const QString navigateToSettings = QStringLiteral("navigateToSettings");

    NotificationName() = delete;
};
