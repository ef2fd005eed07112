#pragma once

#include "dictionary/DictionaryEntry.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CapsuleSegments;
class DictionaryService;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedLayout;

// The panel at the top of the Dictionary page that adds one custom word or
// one replacement. The store decides what is refused; the form keeps "Add"
// off while a needed field is blank and explains every refusal in the alert
// "Entry Already Exists" (a window-modal child named "duplicateAlert"), and
// an entry the store could not save in the same alert titled "Entry Not Added".
class DictionaryInlineAddForm final : public QWidget
{
    Q_OBJECT

public:
    // `language` answers the language new entries get (the page's filter).
    DictionaryInlineAddForm(DictionaryService &service, std::function<QString()> language, QWidget *parent = nullptr);

    DictionaryEntryType entryType() const { return m_entryType; }
    QString word() const { return m_word; }
    QString trigger() const { return m_trigger; }
    bool canAdd() const;
    QString duplicateAlertMessage() const { return m_duplicateAlertMessage; }

    void selectType(DictionaryEntryType type);
    void submit();

private:
    void showState();
    void showRefusal(const QString &message, const QString &title = QStringLiteral("Entry Already Exists"));

    DictionaryService &m_service;
    std::function<QString()> m_language;
    DictionaryEntryType m_entryType = DictionaryEntryType::customWord;
    QString m_word;
    QString m_trigger;
    QString m_duplicateAlertMessage;

    CapsuleSegments *m_typePicker = nullptr;
    QStackedLayout *m_inputs = nullptr;
    QLineEdit *m_wordField = nullptr;
    QLineEdit *m_triggerField = nullptr;
    QLineEdit *m_replaceField = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_tip = nullptr;
    QPointer<QMessageBox> m_alert;
};
