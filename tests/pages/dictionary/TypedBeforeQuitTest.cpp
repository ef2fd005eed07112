#include "DictionaryPageFixture.h"
#include "platform/linux/JsonFileUserDefaults.h"
#include "support/SettingsFileScope.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

namespace {

using TypedBeforeQuitTest = DictionaryPageFixture;

// A key, and the program quits at once: the tray's "Quit Zembra" and the end
// of the session (SIGTERM) both end the event loop with QCoreApplication::quit(),
// before anything queued behind the key has run. What was typed is in the
// settings file when the loop has ended. The quit ends the test program's
// application too, so this is the only test of its program.
TEST_F(TypedBeforeQuitTest, TextTypedRightBeforeTheQuitIsInTheSettingsFile)
{
    add(word(QStringLiteral("Kubernetes")));
    SettingsFileScope settingsFile(platform.defaults().snapshot());
    QLineEdit *field = fieldOf(0, QStringLiteral("wordField"));
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&]() { return field->hasFocus(); }));
    field->end(false);

    QTimer::singleShot(0, field, [field]() {
        QTest::keyClicks(field, QStringLiteral(" Pro"));
        QCoreApplication::quit();
    });
    QApplication::exec();

    ASSERT_EQ(field->text(), QStringLiteral("Kubernetes Pro")) << "the keys reached the field";
    const std::optional<QByteArray> stored
        = JsonFileUserDefaults(settingsFile.filePath()).data(DictionaryService::storageKey);
    ASSERT_TRUE(stored.has_value());
    const QList<DictionaryEntry> entries = DictionaryEntry::listFromJson(*stored);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().expansion, QStringLiteral("Kubernetes Pro"));
}

} // namespace
