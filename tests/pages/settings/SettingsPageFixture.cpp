#include "SettingsPageFixture.h"

#include "audio/RecordingFiles.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"

#include <QFile>
#include <QLineEdit>
#include <QTest>

SettingsPageFixture::SettingsPageFixture()
{
    QDir(loginFolder).removeRecursively();
    QDir(RecordingFiles::recordingsDirectory()).removeRecursively();
    AudioLevelMonitor::setLevelSource(levels);
    // The shared folder is chosen already; the cloud behind it is the fake database.
    platform.defaults().setString(FolderCloudDatabase::containerPathKey, testRootFolder() + QStringLiteral("/shared"));
    // A configuration as a launch leaves it: stored once, so that its default
    // bindings keep their identifiers from one load to the next.
    AppSettings::defaults().save();
    // The one-time migrations have run by then too.
    (void)AppSettings::load();
    log.clear();
    // The speaker's monitor comes between the two microphones; the first
    // microphone has the server's index 0.
    audio->setSources({ FakeAudioSystem::microphone(QStringLiteral("alsa_input.usb-desk"), 0),
                          FakeAudioSystem::monitor(QStringLiteral("alsa_output.speakers.monitor"), 1),
                          FakeAudioSystem::microphone(QStringLiteral("alsa_input.pci-builtin"), 2) },
        QStringLiteral("alsa_input.pci-builtin"));
}

SettingsPageFixture::~SettingsPageFixture()
{
    page.reset();
    // A restart still held must end before the runner goes.
    runner->open();
    waitUntil([] { return !AudioResetActivity::shared().isRunning(); }, std::chrono::seconds(10));
    drainEvents();
    AudioLevelMonitor::setLevelSource(nullptr);
    QDir(RecordingFiles::recordingsDirectory()).removeRecursively();
}

SettingsView &SettingsPageFixture::makePage()
{
    if (!page)
        page = std::make_unique<SettingsView>(dictionary, recordingState, [this]() { return dictationBetweenSteps; });
    return *page;
}

SettingsView &SettingsPageFixture::showPage()
{
    makePage();
    page->resize(640, 620);
    page->show();
    drainEvents();
    return *page;
}

void SettingsPageFixture::choose(const QString &pickerName, const QString &text)
{
    QComboBox *box = picker(pickerName);
    ASSERT_NE(box, nullptr);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // What the open list does when the user clicks an item.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
    drainEvents();
}

void SettingsPageFixture::typeInto(const QString &fieldName, const QString &text)
{
    QSpinBox *field = find<QSpinBox>(fieldName);
    ASSERT_NE(field, nullptr);
    QLineEdit *edit = field->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    field->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    drainEvents();
}

QMessageBox *SettingsPageFixture::dialog(const QString &name)
{
    QMessageBox *box = nullptr;
    waitUntil([&]() {
        box = page ? page->findChild<QMessageBox *>(name) : nullptr;
        return box && box->isVisible();
    });
    return box;
}

void SettingsPageFixture::answer(const QString &dialogName, const QString &buttonName)
{
    QMessageBox *box = dialog(dialogName);
    ASSERT_NE(box, nullptr) << dialogName.toStdString();
    auto *button = box->findChild<QAbstractButton *>(buttonName);
    ASSERT_NE(button, nullptr) << buttonName.toStdString();
    button->click();
    drainEvents();
}

QStringList SettingsPageFixture::changedKeys(const QJsonObject &before, const QJsonObject &after)
{
    QStringList keys;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (after.value(it.key()) != it.value())
            keys.append(it.key());
    }
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (!before.contains(it.key()))
            keys.append(it.key());
    }
    keys.sort();
    return keys;
}

void SettingsPageFixture::addRecordings(const QStringList &names, int bytes)
{
    const QString folder = RecordingFiles::recordingsDirectory();
    QDir().mkpath(folder);
    for (const QString &name : names) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'a'));
    }
}

QStringList SettingsPageFixture::recordingFiles() const
{
    QStringList names = QDir(RecordingFiles::recordingsDirectory()).entryList(QDir::Files);
    names.sort();
    return names;
}
