#pragma once

#include "audio/AudioSystemReset.h"
#include "core/AppSettings.h"
#include "core/RecordingStateManager.h"
#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "indicator/AudioLevelMonitor.h"
#include "pages/settings/SettingsView.h"
#include "platform/AdminRunner.h"
#include "platform/LoginItem.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/FakeAudioSystem.h"
#include "support/FakeCloudDatabase.h"
#include "support/FakePermissions.h"
#include "support/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "support/ScriptedInputLevelPreview.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// A restart that holds in the worker thread until the test lets it end, as a
// slow service manager would; then it answers with the scripted outcome.
class GatedAdminRunner final : public AdminRunner
{
public:
    AdminCommandResult restartAudioService() override
    {
        std::unique_lock lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        return m_result;
    }
    void answer(int exitStatus, QByteArray standardError)
    {
        std::lock_guard lock(m_mutex);
        m_result = { exitStatus, std::move(standardError) };
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    AdminCommandResult m_result;
    bool m_open = true;
    int m_calls = 0;
};

// The page over test defaults, a scripted sound server with two microphones
// and a speaker's monitor, real login-item files in a private folder, a
// dictionary over a fake cloud and a recording state of its own.
class SettingsPageFixture : public ::testing::Test
{
protected:
    SettingsPageFixture();
    ~SettingsPageFixture() override;

    // Builds the page (not yet shown).
    SettingsView &makePage();
    // Builds it if needed and shows it at the page area's size.
    SettingsView &showPage();

    template<typename T>
    T *find(const QString &name) const
    {
        T *child = page ? page->findChild<T *>(name) : nullptr;
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QCheckBox *checkBox(const QString &name) const { return find<QCheckBox>(name); }
    QComboBox *picker(const QString &name) const { return find<QComboBox>(name); }
    // Picks the item showing `text` as a user would from the open list.
    void choose(const QString &pickerName, const QString &text);
    // Types `text` into a number field and commits it with Return.
    void typeInto(const QString &fieldName, const QString &text);
    // The open window-modal dialog named `name`, once it shows.
    QMessageBox *dialog(const QString &name);
    // Presses the dialog's button named `buttonName`.
    void answer(const QString &dialogName, const QString &buttonName);

    // The stored configuration as its JSON object.
    static QJsonObject stored() { return AppSettings::load().encode(); }
    // The keys whose values differ between two stored objects.
    static QStringList changedKeys(const QJsonObject &before, const QJsonObject &after);
    int saves() const { return log.count(QStringLiteral("✅ Settings saved")); }

    // Files in the recordings folder.
    void addRecordings(const QStringList &names, int bytes = 1200);
    QStringList recordingFiles() const;

    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    ScopedService<AudioSystem> audioService { audio };
    std::shared_ptr<ScriptedInputLevelPreview> levels = std::make_shared<ScriptedInputLevelPreview>();
    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    ScopedService<Permissions> permissionsService { permissions };
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    ScopedService<Workspace> workspaceService { workspace };
    std::shared_ptr<GatedAdminRunner> runner = std::make_shared<GatedAdminRunner>();
    ScopedService<AdminRunner> runnerService { runner };
    const QString loginFolder = testRootFolder() + QStringLiteral("/settings-login");
    std::shared_ptr<XdgAutostartLoginItem> loginItem
        = std::make_shared<XdgAutostartLoginItem>(loginFolder, QStringLiteral("/usr/bin/zembra"));
    ScopedService<LoginItem> loginService { loginItem };
    std::shared_ptr<FakeCloudDatabase> cloud = std::make_shared<FakeCloudDatabase>();
    DictionaryCloudSync sync { cloud };
    DictionaryService dictionary { &sync, nullptr };
    RecordingStateManager recordingState;
    // A dictation between its recording and its upload, which no state flag shows.
    bool dictationBetweenSteps = false;
    std::unique_ptr<SettingsView> page;
};
