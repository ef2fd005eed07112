#pragma once

#include "dictionary/DictionaryEntry.h"

#include <QWidget>

#include <optional>

class DictionaryService;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class SmallSwitch;
class ToastManager;

// One line of the Dictionary page's list, which is also the entry's editor:
// every change of a field's text (typed, pasted, or set by a screen reader or
// voice control), switch flip and language choice goes to the store at once.
// The page keeps one row per entry id and hands it each new value of its
// entry; the field being typed in is never written back, so its cursor and
// focus survive the store republishing. An edit the settings file refuses
// puts the field back to the stored text (what was typed, once its write in
// the background is refused); an emptied field, which the store refuses as
// invalid, keeps what was typed until the focus leaves it.
class DictionaryEntryRow final : public QWidget
{
    Q_OBJECT

public:
    DictionaryEntryRow(
        const DictionaryEntry &entry, DictionaryService &service, ToastManager &toasts, QWidget *parent = nullptr);

    const DictionaryEntry &entry() const { return m_entry; }
    void setEntry(const DictionaryEntry &entry);
    bool isHovered() const { return m_hovered; }
    // The controls the keyboard reaches, in order.
    QList<QWidget *> focusOrder() const;
    // Whether `widget` is one of the row's text fields.
    bool isTextField(const QWidget *widget) const;

    // "EN" for no language, "ALL" for every language, else the code upper-cased.
    static QString badgeText(const std::optional<QString> &language);
    // The look of the rows' badges, buttons and fields, for the widget that
    // holds the rows: set once there, as a sheet of each row's own would be
    // parsed again for every row.
    static QString styleSheet();
    // Tells the user that the settings file refused a change, which was therefore not made.
    static void showNotSaved(ToastManager &toasts);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *makeField(const QString &objectName);
    // What the store holds for the text `field` edits.
    QString storedText(const QLineEdit *field) const;
    void setHovered(bool hovered);
    void showDeleteButton();
    void showEntry();
    // Every text field, the one in use too, shows what the store holds.
    void showStoredText();
    void updateText(QLineEdit *field, bool isTrigger, const QString &text);
    // Shows `text` in `field` without storing it again.
    void showStored(QLineEdit *field, const QString &text);
    void setLanguage(const QString &code);
    void deleteWithUndo();

    DictionaryEntry m_entry;
    DictionaryService &m_service;
    ToastManager &m_toasts;
    SmallSwitch *m_switch = nullptr;
    QLineEdit *m_trigger = nullptr;
    QLineEdit *m_expansion = nullptr;
    QLabel *m_arrow = nullptr;
    QToolButton *m_badge = nullptr;
    QToolButton *m_delete = nullptr;
    bool m_hovered = false;
    bool m_showingStored = false;
    std::optional<bool> m_styledEnabled;
};
