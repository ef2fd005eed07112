#pragma once

#include "core/AppSettings.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

class AudioLevelBarOnly;
class DictionaryService;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class OneLineLabel;
class RecordingStateManager;
class SettingsTickSlider;

// The Settings page: a scrolling form over the user's configuration, the
// microphone with its live level, the dictionary's sync switch and its
// shared folder, the login
// item, the recordings folder and the repair tools.
//
// The page lives as long as its route stays selected, and the main window may
// stay hidden for days meanwhile, while the first-run guide or another page
// stores settings too. So every change stores only its own field: it loads
// the stored configuration, sets that one field and saves it back (a value
// equal to the stored one stores nothing). The copy the controls show is
// loaded again each time the page is shown and after each store.
//
// The dialogs are window-modal children named "syncModeDialog",
// "resetAudioDialog" and "purgeDialog"; tests answer them like a user would.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    struct Microphone
    {
        QString id;
        QString name;
        friend bool operator==(const Microphone &, const Microphone &) = default;
    };

    static inline const QString navigationTitle = QStringLiteral("Settings");
    static inline const QString audioResetInfoText = QStringLiteral(
        "Call and screen-recording apps (Zoom, Loom, WhatsApp, Teams) can leave your microphone stuck in a bad "
        "state — even after you quit them. This restarts your sound server to clear it.\n\n"
        "All audio glitches for about a second.");
    static constexpr int minimumHistoryItems = 1;
    static constexpr int maximumHistoryItems = 10000;
    static constexpr int minimumDeleteAfterDays = 1;
    static constexpr int maximumDeleteAfterDays = 3650;
    static constexpr qint64 defaultDeleteAfterDays = 30;

    // Whether a dictation holds files in the recordings folder right now: from
    // the start of its recorder to the end of its upload, a wider span than the
    // recording and transcribing flags (the upload is converted between them).
    using DictationCheck = std::function<bool()>;

    // The page over the program's shared dictionary, recording state and dictation pipeline.
    explicit SettingsView(QWidget *parent = nullptr);
    // Without a check, a dictation is under way while it records or transcribes.
    SettingsView(DictionaryService &dictionary, RecordingStateManager &recordingState,
        DictationCheck dictationUnderWay = {}, QWidget *parent = nullptr);
    ~SettingsView() override;

    // The copy the controls show: what the store held at the last showing or store.
    const AppSettings &settings() const { return m_settings; }
    const QList<Microphone> &availableMicrophones() const { return m_availableMicrophones; }
    qint64 recordingsCount() const { return m_recordingsCount; }
    QString recordingsSize() const { return m_recordingsSize; }
    bool isResettingAudio() const;
    std::optional<QString> resetAudioResult() const { return m_resetAudioResult; }
    std::optional<QString> repairMessage() const { return m_repairMessage; }
    int syncPreviewLocalCount() const { return m_syncPreviewLocalCount; }

    // The section titles, top to bottom.
    QStringList sectionTitles() const;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildTroubleshooting();
    QWidget *buildAudioInput();
    QWidget *buildDuringRecording();
    QWidget *buildSoundEffects();
    QWidget *buildTranscription();
    QWidget *buildHistory();
    QWidget *buildSync();
    QWidget *buildApp();
    QWidget *buildAdvanced();
    QWidget *buildRecordings();
    QWidget *buildSomethingNotWorking();
    QWidget *section(const QString &title, const QList<QWidget *> &rows);
    QWidget *percentSliderRow(const QString &label, SettingsTickSlider *slider, QLabel *percent, QWidget *parent);

    // Loads the stored configuration, lets `apply` change it (true: it did) and
    // stores it when it changed. The controls then show the stored state.
    void change(const std::function<bool(AppSettings &)> &apply);
    void reloadSettings();
    // Puts the copy into every control without any control reporting a change.
    void showSettings();
    void loadMicrophones();
    void refreshRecordingsInfo();
    void microphoneChanged(const std::optional<QString> &newValue);
    void syncToggleChanged(bool on);
    void showSyncState();
    // Asks for the shared folder and keeps it; `thenTurnOn`: continues turning sync on.
    void chooseSyncFolder(bool thenTurnOn);
    void showSyncFolder();
    void toggleLaunchAtLogin(bool on);
    void showLaunchAtLogin();
    bool dictationUnderWay() const;
    void updatePurgeButton();
    void askToPurge();
    void purgeRecordings();
    void askToResetAudio();
    void resetAudioSystem();
    void resetFinished(std::exception_ptr error);
    void showResetState();
    void reRequestMicrophoneAccess();
    void checkTypingSupport();
    void openSoundInputSettings();
    void setRepairMessage(const QString &message);
    void setResetInfoShown(bool shown);

    DictionaryService &m_dictionary;
    RecordingStateManager &m_recordingState;
    DictationCheck m_dictationUnderWay;

    AppSettings m_settings;
    QList<Microphone> m_availableMicrophones;
    qint64 m_recordingsCount = 0;
    QString m_recordingsSize = QStringLiteral("—");
    int m_syncPreviewLocalCount = 0;
    bool m_isResettingAudio = false;
    std::optional<QString> m_resetAudioResult;
    std::optional<QString> m_repairMessage;

    QScrollArea *m_scroll = nullptr;
    QList<QLabel *> m_sectionHeaders;

    QToolButton *m_troubleshootingToggle = nullptr;
    QWidget *m_troubleshootingContent = nullptr;
    QLabel *m_repairMessageLabel = nullptr;

    QComboBox *m_microphonePicker = nullptr;
    AudioLevelBarOnly *m_levelBar = nullptr;
    QLabel *m_soundSettingsAdvice = nullptr;

    QComboBox *m_duckingPicker = nullptr;
    QWidget *m_reduceToRow = nullptr;
    SettingsTickSlider *m_reduceToSlider = nullptr;
    QLabel *m_reduceToPercent = nullptr;
    QCheckBox *m_soundEffectsToggle = nullptr;
    QWidget *m_volumeRow = nullptr;
    SettingsTickSlider *m_volumeSlider = nullptr;
    QLabel *m_volumePercent = nullptr;

    QComboBox *m_languagePicker = nullptr;
    QCheckBox *m_autoInsertToggle = nullptr;
    QCheckBox *m_showNotificationsToggle = nullptr;
    QSpinBox *m_maxHistoryField = nullptr;
    QCheckBox *m_autoDeleteToggle = nullptr;
    QWidget *m_deleteAfterRow = nullptr;
    QSpinBox *m_deleteAfterField = nullptr;

    QCheckBox *m_syncToggle = nullptr;
    OneLineLabel *m_syncFolderValue = nullptr;
    QPushButton *m_syncFolderButton = nullptr;
    bool m_choosingSyncFolder = false;
    QCheckBox *m_openOnLaunchToggle = nullptr;
    QCheckBox *m_launchAtLoginToggle = nullptr;
    QCheckBox *m_preserveClipboardToggle = nullptr;
    QWidget *m_restorationDelayBlock = nullptr;
    QComboBox *m_restorationDelayPicker = nullptr;

    QCheckBox *m_keepAudioToggle = nullptr;
    QLabel *m_savedRecordingsValue = nullptr;
    QPushButton *m_purgeButton = nullptr;

    QLabel *m_resetInfoIcon = nullptr;
    QFrame *m_resetInfoPopover = nullptr;
    QPushButton *m_resetButton = nullptr;
    QLabel *m_resetResultLabel = nullptr;

    QPointer<QMessageBox> m_syncDialog;
    QPointer<QMessageBox> m_resetDialog;
    QPointer<QMessageBox> m_purgeDialog;
};
