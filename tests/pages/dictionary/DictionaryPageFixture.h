#pragma once

#include "dictionary/DictionaryCloudSync.h"
#include "dictionary/DictionaryService.h"
#include "dictionary/PendingDictionaryDeletes.h"
#include "pages/dictionary/DictionaryView.h"
#include "support/FakeCloudDatabase.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "ui/ToastManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A Dictionary page over a real store kept in the test defaults, with the
// cloud behind a scripted database, its own toasts and its own pending deletes.
class DictionaryEntryRow;
class QMenu;

class DictionaryPageFixture : public ::testing::Test
{
protected:
    DictionaryPageFixture();
    ~DictionaryPageFixture() override;

    void makePage();
    // The page the helpers below work on: the fixture's own, or one a main
    // window made (hosted), once the fixture's is gone.
    DictionaryView *current() const { return page ? page.get() : hosted.data(); }
    // Saves `widget` under the build folder for review, after checking it drew more than a blank page.
    static void save(QWidget *widget, const QString &name);

    template<typename T>
    T *find(const QString &name) const
    {
        T *child = current()->findChild<T *>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    QAction *action(const QString &name) const { return find<QAction>(name); }
    void click(const QString &name) const;
    // The window-modal child named `name` once it is on screen, or null.
    template<typename T>
    T *openDialog(const QString &name) const
    {
        T *dialog = nullptr;
        waitUntil([&]() {
            dialog = current()->findChild<T *>(name);
            return dialog && dialog->isVisible();
        });
        return dialog;
    }
    // Answers the message box `name` with its button `buttonName`.
    void answer(const QString &name, const QString &buttonName);
    QString alertDetail(const QString &name) const;

    DictionaryEntry add(const DictionaryEntry &entry);
    QStringList shownExpansions() const;
    QLineEdit *fieldOf(int row, const QString &name) const;
    // The language menu of `row`'s badge, with what it offers once opened (it is closed again).
    static QMenu *languageMenu(DictionaryEntryRow *row);

    // Turns sync on through the store and waits for its start to end.
    void waitForSyncStart();

    TestPlatform platform;
    LogCapture log;
    std::shared_ptr<FakeCloudDatabase> database = std::make_shared<FakeCloudDatabase>();
    DictionaryCloudSync sync { database };
    DictionaryService store { &sync, nullptr };
    PendingDictionaryDeletes pendingDeletes { store };
    ToastManager toasts;
    QTemporaryDir folder;
    std::unique_ptr<DictionaryView> page;
    QPointer<DictionaryView> hosted;
};

DictionaryEntry word(const QString &text, std::optional<QString> language = std::nullopt);
DictionaryEntry replacement(const QString &trigger, const QString &expansion);
