/*
 * Builds a Dictionary page for each test over the fixture's store, pending deletes and toasts,
 * with the shared-folder setting already pointing at a temporary folder. It also gives tests
 * helpers that find children by object name, press buttons, answer message boxes and read back the
 * listed rows. Several helpers drain events so that queued updates reach the widgets before the
 * test looks at them.
 */
#include "DictionaryPageFixture.h"

#include "pages/dictionary/DictionaryEntryRow.h"
#include "platform/folder_cloud/FolderCloudDatabase.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTest>
#include <QToolButton>

DictionaryPageFixture::DictionaryPageFixture()
{
    // The shared folder is chosen already; the cloud behind it is the scripted database.
    platform.defaults().setString(FolderCloudDatabase::containerPathKey, folder.path());
    makePage();
}

DictionaryPageFixture::~DictionaryPageFixture()
{
    // The page goes first, and its deferred deletions and queued events run while the store, sync
    // and toasts still exist, because those members are destroyed only after this body.
    page.reset();
    drainEvents();
}

void DictionaryPageFixture::makePage()
{
    page = std::make_unique<DictionaryView>(store, pendingDeletes, toasts);
    page->resize(760, 640);
    page->show();
    page->activateWindow();
    // An active window lets focus changes and key clicks reach the page's fields.
    QApplication::setActiveWindow(page.get());
    drainEvents();
}

void DictionaryPageFixture::save(QWidget *widget, const QString &name)
{
    drainEvents();
    const QString folder = QStringLiteral(ZEMBRA_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QImage image = widget->grab().toImage();
    // Samples every second pixel both ways: a 760×640 page gives 380×320 = 121,600 samples, and
    // more than 50 must be darker than gray 110 for the picture to count as drawn.
    int ink = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            ink += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    EXPECT_GT(ink, 50) << name.toStdString();
    EXPECT_TRUE(image.save(folder + QStringLiteral("/dictionary_") + name + QStringLiteral(".png")));
}

void DictionaryPageFixture::click(const QString &name) const
{
    // A missing button has already been reported by find; events are drained either way.
    if (auto *button = find<QAbstractButton>(name))
        button->click();
    drainEvents();
}

void DictionaryPageFixture::answer(const QString &name, const QString &buttonName)
{
    auto *box = openDialog<QMessageBox>(name);
    // ASSERT returns from this helper only, so a missing box or button skips the click.
    ASSERT_NE(box, nullptr) << name.toStdString();
    auto *button = box->findChild<QAbstractButton *>(buttonName);
    ASSERT_NE(button, nullptr) << buttonName.toStdString();
    button->click();
    drainEvents();
}

QString DictionaryPageFixture::alertDetail(const QString &name) const
{
    auto *box = openDialog<QMessageBox>(name);
    // Empty when the box does not become visible before waitUntil gives up.
    return box ? box->informativeText() : QString();
}

DictionaryEntry DictionaryPageFixture::add(const DictionaryEntry &entry)
{
    // Returns the argument as given, so tests keep its id for later lookups.
    EXPECT_EQ(store.addEntry(entry).kind(), DictionaryService::AddEntryResult::Kind::success);
    drainEvents();
    return entry;
}

QStringList DictionaryPageFixture::shownExpansions() const
{
    QStringList shown;
    for (DictionaryEntryRow *row : current()->rows())
        shown.append(row->entry().expansion);
    return shown;
}

QLineEdit *DictionaryPageFixture::fieldOf(int row, const QString &name) const
{
    const QList<DictionaryEntryRow *> rows = current()->rows();
    // An index past the last row gives null instead of failing.
    if (row >= rows.size())
        return nullptr;
    return rows.at(row)->findChild<QLineEdit *>(name);
}

QMenu *DictionaryPageFixture::languageMenu(DictionaryEntryRow *row)
{
    auto *badge = row->findChild<QToolButton *>(QStringLiteral("languageBadge"));
    QMenu *menu = badge ? badge->menu() : nullptr;
    if (!menu)
        return nullptr;
    // Popping the menu up and hiding it at once leaves in it whatever opening adds, with no menu
    // left open.
    menu->popup(badge->mapToGlobal(QPoint(0, badge->height())));
    menu->hide();
    return menu;
}

void DictionaryPageFixture::waitForSyncStart()
{
    // Only waits: the caller must already have enabled sync, and a success or failure line left in
    // the log from an earlier start ends the wait at once.
    ASSERT_TRUE(waitUntil([&]() {
        return log.contains(QStringLiteral("🟢 [Dictionary] CloudKit sync restarted"))
            || log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("CloudKit sync failed to restart"));
    }));
    drainEvents();
}

DictionaryEntry word(const QString &text, std::optional<QString> language)
{
    // The type keeps DictionaryEntry's default; no language means an empty optional.
    DictionaryEntry entry;
    entry.expansion = text;
    entry.language = std::move(language);
    return entry;
}

DictionaryEntry replacement(const QString &trigger, const QString &expansion)
{
    // The language is left unset.
    DictionaryEntry entry;
    entry.type = DictionaryEntryType::replacement;
    entry.trigger = trigger;
    entry.expansion = expansion;
    return entry;
}
