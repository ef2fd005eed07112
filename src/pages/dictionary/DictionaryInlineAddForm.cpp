/*
 * Builds the add panel from a Word/Replacement picker, two stacked input pages, the Add button and
 * a tip. The typed text lives in m_word and m_trigger rather than in the fields. Every edit, type
 * switch and submit changes those members and then calls showState, which copies them back to the
 * fields, picks the page and enables Add. submit turns the text into a new entry for the service.
 * It either clears the text or explains the refusal through showRefusal, which keeps one alert
 * open at a time.
 */
#include "pages/dictionary/DictionaryInlineAddForm.h"

#include "dictionary/DictionaryService.h"
#include "pages/dictionary/CapsuleSegments.h"
#include "pages/dictionary/DictionaryStyle.h"
#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// A labelled field box: the small caps label above a frameless field, on one rounded background.
QWidget *fieldBox(
    const QString &label, const QString &placeholder, const QString &objectName, QLineEdit **field, QWidget *parent)
{
    // The new line edit comes back through `field`, and the box is returned for the caller's
    // layout; the box is a child of `parent` and the field a child of the box.
    auto *box = new QWidget(parent);
    box->setObjectName(objectName + QStringLiteral("Box"));
    // A plain QWidget paints no style sheet background without WA_StyledBackground. The sheet
    // selects the box by its object name, e.g. "newWordFieldBox", so the field inside keeps its
    // own transparent look.
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(DictionaryStyle::boxStyleSheet(box->objectName(), Theme::Layout::cornerRadiusSmall));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(int(Theme::Spacing::sm), 6, int(Theme::Spacing::sm), 6);
    column->setSpacing(2);
    QLabel *caption = PageStyle::label(label, Theme::Typography::systemFont(9, QFont::DemiBold), true, box);
    column->addWidget(caption);
    *field = new QLineEdit(box);
    (*field)->setObjectName(objectName);
    (*field)->setPlaceholderText(placeholder);
    (*field)->setFrame(false);
    (*field)->setFont(Theme::Typography::body());
    (*field)->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    // The caption names the field for screen readers, as a form label does.
    caption->setBuddy(*field);
    column->addWidget(*field);
    return box;
}

} // namespace

DictionaryInlineAddForm::DictionaryInlineAddForm(
    DictionaryService &service, std::function<QString()> language, QWidget *parent)
    : QWidget(parent)
    , m_service(service)
    , m_language(std::move(language))
{
    setObjectName(QStringLiteral("addForm"));
    auto *column = new QVBoxLayout(this);
    const int lg = int(Theme::Spacing::lg);
    column->setContentsMargins(lg, lg, lg, lg);
    column->setSpacing(int(Theme::Spacing::md));

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 54, 0);
    QLabel *title = PageStyle::label(
        QStringLiteral("Add Entry"), Theme::Typography::systemFont(15, QFont::DemiBold), false, this);
    header->addWidget(title);
    header->addStretch(1);
    // Segment 0 is Word and 1 is Replacement; the pressed handler below and showState both rely on
    // that order.
    m_typePicker = new CapsuleSegments(
        { { QStringLiteral("Word"), QStringLiteral("wordTypeButton") },
            { QStringLiteral("Replacement"), QStringLiteral("replacementTypeButton") } },
        [] {
            QFont font = Theme::Typography::caption();
            font.setWeight(QFont::Medium);
            return font;
        }(),
        2, QMargins(10, 5, 10, 5), this);
    m_typePicker->setObjectName(QStringLiteral("typePicker"));
    connect(m_typePicker, &CapsuleSegments::pressed, this, [this](int index) {
        selectType(index == 0 ? DictionaryEntryType::customWord : DictionaryEntryType::replacement);
    });
    header->addWidget(m_typePicker);
    column->addLayout(header);

    auto *inputRow = new QHBoxLayout;
    inputRow->setSpacing(int(Theme::Spacing::md));
    auto *inputs = new QWidget(this);
    // Page 0 holds the single word box, page 1 the trigger box, arrow and replacement box;
    // showState switches pages by the same indices as the picker.
    m_inputs = new QStackedLayout(inputs);
    m_inputs->addWidget(fieldBox(QStringLiteral("CUSTOM WORD"), QStringLiteral("Enter word to recognize..."),
        QStringLiteral("newWordField"), &m_wordField, inputs));
    auto *pair = new QWidget(inputs);
    auto *pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->setSpacing(int(Theme::Spacing::sm));
    pairRow->addWidget(fieldBox(QStringLiteral("TRIGGER"), QStringLiteral("Say this..."),
                           QStringLiteral("newTriggerField"), &m_triggerField, pair),
        1);
    auto *arrow = new QLabel(pair);
    arrow->setPixmap(
        Icons::pixmap(QStringLiteral("arrow.right"), 14, Theme::Colors::secondaryLabel(), devicePixelRatioF()));
    pairRow->addWidget(arrow);
    pairRow->addWidget(fieldBox(QStringLiteral("REPLACE WITH"), QStringLiteral("Get this..."),
                           QStringLiteral("newReplacementField"), &m_replaceField, pair),
        1);
    m_inputs->addWidget(pair);
    inputRow->addWidget(inputs, 1);
    m_add = PageStyle::button(QStringLiteral("Add"), {}, PageStyle::ControlSize::regular, this);
    m_add->setObjectName(QStringLiteral("addButton"));
    // Return in a field adds nothing: only the button does.
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &DictionaryInlineAddForm::submit);
    inputRow->addWidget(m_add);
    column->addLayout(inputRow);

    // Shown only while Replacement is chosen, by showState.
    m_tip
        = PageStyle::label(QStringLiteral("Tip: Type exactly as you want it. Use lowercase for generic words, capitals "
                                          "for names (Marlo, iPhone, CIA)."),
            Theme::Typography::systemFont(10), true, this);
    m_tip->setObjectName(QStringLiteral("replacementTip"));
    m_tip->setWordWrap(true);
    column->addWidget(m_tip);

    // The word field and the "REPLACE WITH" field both edit the one typed word.
    connect(m_wordField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_word = text;
        showState();
    });
    connect(m_replaceField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_word = text;
        showState();
    });
    // textEdited fires for the user's edits and not for setText, so showState writing these
    // members back into the fields does not loop into these handlers.
    connect(m_triggerField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_trigger = text;
        showState();
    });
    // Brings fields, page, tip and button in line with the starting state: a custom word, no text,
    // Add off.
    showState();
}

// A word that trims to empty always refuses. For a custom word that is the only check; a
// replacement also needs a trigger that does not trim to empty. E.g. a replacement with word
// "Marlo" and a trigger of only blanks gives false.
bool DictionaryInlineAddForm::canAdd() const
{
    if (trimmedOfBlanks(m_word).isEmpty())
        return false;
    return m_entryType == DictionaryEntryType::customWord || !trimmedOfBlanks(m_trigger).isEmpty();
}

void DictionaryInlineAddForm::selectType(DictionaryEntryType type)
{
    // The text just typed moves to where the new kind expects it.
    if (m_entryType == DictionaryEntryType::customWord && type == DictionaryEntryType::replacement && !m_word.isEmpty()
        && m_trigger.isEmpty()) {
        // Text moves only when the old slot has text and the new one is empty, so nothing is
        // overwritten. Typing "gonna" as a Word and then picking Replacement makes "gonna" the
        // trigger and empties the word. Picking the kind already chosen moves nothing.
        m_trigger = std::exchange(m_word, QString());
    } else if (m_entryType == DictionaryEntryType::replacement && type == DictionaryEntryType::customWord
        && !m_trigger.isEmpty() && m_word.isEmpty()) {
        m_word = std::exchange(m_trigger, QString());
    }
    m_entryType = type;
    showState();
}

// Both the word field and the "REPLACE WITH" field mirror m_word, so text typed on one page shows
// on the other.
void DictionaryInlineAddForm::showState()
{
    const bool replacement = m_entryType == DictionaryEntryType::replacement;
    m_typePicker->setSelected(replacement ? 1 : 0);
    m_inputs->setCurrentIndex(replacement ? 1 : 0);
    // A field is written only when its text differs. The field being typed in already matches, so
    // it keeps its cursor and undo history, which setText would reset.
    for (auto [field, text] : { std::pair { m_wordField, m_word }, std::pair { m_replaceField, m_word },
             std::pair { m_triggerField, m_trigger } }) {
        if (field->text() != text)
            field->setText(text);
    }
    m_tip->setVisible(replacement);
    // Add follows canAdd after every change, so it turns on as soon as the needed fields are
    // filled.
    m_add->setEnabled(canAdd());
}

// Builds a fresh entry with a new id and the trimmed word as expansion, plus the trimmed trigger
// for a replacement. A custom word sets neither type nor trigger here, so those keep
// DictionaryEntry's defaults.
void DictionaryInlineAddForm::submit()
{
    DictionaryEntry entry;
    entry.id = QUuid::createUuid();
    entry.expansion = trimmedOfBlanks(m_word);
    // Kept outside the entry so the duplicate-trigger message can quote the trimmed trigger.
    QString trigger;
    if (m_entryType == DictionaryEntryType::replacement) {
        trigger = trimmedOfBlanks(m_trigger);
        entry.type = DictionaryEntryType::replacement;
        entry.trigger = trigger;
    }
    entry.isEnabled = true;
    entry.createdAt = DictionaryEntry::currentDate();
    entry.modifiedAt = DictionaryEntry::currentDate();
    // Without a language callback the entry gets "en".
    entry.language = m_language ? m_language() : QStringLiteral("en");

    using Kind = DictionaryService::AddEntryResult::Kind;
    const DictionaryService::AddEntryResult result = m_service.addEntry(entry);
    // Only success clears the typed text; each refusal leaves it in place for the user to correct.
    switch (result.kind()) {
    case Kind::success:
        m_word.clear();
        m_trigger.clear();
        showState();
        return;
    case Kind::duplicateWord:
        showRefusal(
            QStringLiteral("The word \"") + result.existing() + QStringLiteral("\" is already in your dictionary."));
        return;
    case Kind::duplicateTrigger:
        showRefusal(QStringLiteral("A replacement with trigger \"") + trigger
            + QStringLiteral("\" already exists (replaces with \"") + result.existing() + QStringLiteral("\")."));
        return;
    case Kind::invalid:
        showRefusal(QStringLiteral("Invalid entry. Please fill in all required fields."));
        return;
    case Kind::notSaved:
        // The typed text stays, for another try once the disk takes writes.
        showRefusal(DictionaryServiceError(DictionaryServiceError::notSaved).localizedDescription(),
            QStringLiteral("Entry Not Added"));
        return;
    }
}

// The message stays in m_duplicateAlertMessage after the alert closes. An alert still open is
// closed first, so at most one is shown. With WA_DeleteOnClose it then deletes itself, and
// m_alert, a QPointer, turns null instead of dangling.
void DictionaryInlineAddForm::showRefusal(const QString &message, const QString &title)
{
    m_duplicateAlertMessage = message;
    if (m_alert)
        m_alert->close();
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("duplicateAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    // The title doubles as the main text, and the message goes below it as plain text, so user
    // words containing markup show literally.
    box->setText(title);
    DictionaryStyle::setPlainInformativeText(box, message);
    DictionaryStyle::keepTitleWhole(box);
    // The one button has RejectRole and is also the escape button, so both OK and Escape simply
    // dismiss.
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    ok->setObjectName(QStringLiteral("duplicateAlertOK"));
    box->setEscapeButton(ok);
    m_alert = box;
    // open() shows the box window-modal and returns at once, so submit does not wait for the user.
    box->open();
}
