/*
 * Gives a window-modal sheet for importing dictionary entries. It has two stacked states:
 * choosing, with the drop zone and its caption, and confirming, with the entry count and the
 * Replace All and Merge buttons. A file arrives from the chooser or by a drop. loadFile checks it
 * and decodes it into the pending list, and that list decides which state showState displays.
 * importPending encodes the pending list back to JSON and hands it to the store, closing the sheet
 * only when that succeeds. Every failure goes to a red error line under the body.
 */
#include "pages/dictionary/ImportSheet.h"

#include "dictionary/DictionaryServiceError.h"
#include "pages/dictionary/ImportDropZone.h"
#include "platform/JsonCoding.h"
#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Prefixes every load failure except a valid file that holds no entries.
const QString invalidFormat = QStringLiteral("Invalid file format: ");

} // namespace

ImportSheet::ImportSheet(DictionaryService &service, QWidget *parent)
    : QDialog(parent)
    , m_service(service)
{
    setObjectName(QStringLiteral("importSheet"));
    setWindowTitle(QStringLiteral("Import Dictionary"));
    // Window-modal: it blocks the window that owns it, not the whole program.
    setWindowModality(Qt::WindowModal);
    setFixedSize(420, 320);
    // The whole sheet takes drops, not only the drop zone; the drag events below decide what is
    // accepted.
    setAcceptDrops(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->addWidget(PageStyle::label(QStringLiteral("Import Dictionary"), Theme::Typography::title(), false, this));
    header->addStretch(1);
    QPushButton *cancel = PageStyle::button(QStringLiteral("Cancel"), {}, PageStyle::ControlSize::regular, this);
    cancel->setObjectName(QStringLiteral("importCancelButton"));
    // Not auto-default, so Return never lands on Cancel; Browse or Merge keeps the default.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects too
    header->addWidget(cancel);
    column->addLayout(header);

    auto *body = new QWidget(this);
    // Index 0 is the choosing state and index 1 the confirming state; showState picks between
    // them.
    m_body = new QStackedLayout(body);

    auto *choosing = new QWidget(body);
    auto *choosingColumn = new QVBoxLayout(choosing);
    choosingColumn->setContentsMargins(0, 0, 0, 0);
    choosingColumn->setSpacing(16);
    m_dropZone = new ImportDropZone(choosing);
    connect(m_dropZone->browseButton(), &QPushButton::clicked, this, &ImportSheet::openChooser);
    choosingColumn->addWidget(m_dropZone);
    QLabel *caption = PageStyle::label(
        QStringLiteral("Import entries from a Zembra dictionary export (.json)"), Theme::Typography::caption(), true, choosing);
    caption->setAlignment(Qt::AlignHCenter);
    choosingColumn->addWidget(caption);
    m_body->addWidget(choosing);

    auto *confirming = new QWidget(body);
    auto *confirmingColumn = new QVBoxLayout(confirming);
    confirmingColumn->setContentsMargins(0, 0, 0, 0);
    confirmingColumn->setSpacing(12);
    confirmingColumn->addStretch(1);
    auto *check = new QLabel(confirming);
    check->setPixmap(Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 48, Theme::Colors::green(), devicePixelRatioF()));
    confirmingColumn->addWidget(check, 0, Qt::AlignHCenter);
    m_found = PageStyle::label({}, PageStyle::title3Medium(), false, confirming);
    m_found->setObjectName(QStringLiteral("foundLabel"));
    confirmingColumn->addWidget(m_found, 0, Qt::AlignHCenter);
    confirmingColumn->addWidget(PageStyle::label(QStringLiteral("How would you like to import them?"),
                                    Theme::Typography::subheadline(), true, confirming),
        0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    QPushButton *replaceAll = PageStyle::button(QStringLiteral("Replace All"), {}, PageStyle::ControlSize::regular, confirming);
    replaceAll->setObjectName(QStringLiteral("replaceAllButton"));
    replaceAll->setAutoDefault(false);
    // Replace All maps to the replace mode and Merge to append.
    connect(replaceAll, &QPushButton::clicked, this, [this]() { importPending(DictionaryService::ImportMode::replace); });
    QPushButton *merge = PageStyle::button(QStringLiteral("Merge"), {}, PageStyle::ControlSize::regular, confirming);
    merge->setObjectName(QStringLiteral("mergeButton"));
    merge->setDefault(true);
    connect(merge, &QPushButton::clicked, this, [this]() { importPending(DictionaryService::ImportMode::append); });
    buttons->addWidget(replaceAll);
    buttons->addWidget(merge);
    buttons->addStretch(1);
    confirmingColumn->addLayout(buttons);
    confirmingColumn->addStretch(1);
    m_body->addWidget(confirming);
    // The error line keeps close to what it is about.
    auto *lower = new QVBoxLayout;
    lower->setSpacing(8);
    lower->addWidget(body, 1);
    column->addLayout(lower, 1);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("importError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setFont(Theme::Typography::caption());
    m_error->setAlignment(Qt::AlignHCenter);
    m_error->setWordWrap(true);
    // Capped at three lines so a long decode message cannot push the body out of the fixed 320 px
    // sheet; the drop zone shrinks toward 150 px to make room.
    m_error->setMaximumHeight(3 * m_error->fontMetrics().lineSpacing());
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, Theme::Colors::red());
    m_error->setPalette(red);
    lower->addWidget(m_error);

    // At first there is no pending list and no error, so the choosing state shows and the error
    // line is hidden.
    showState();
}

QString ImportSheet::foundText(qsizetype count)
{
    // A count of 1 gives "Found 1 entry" and 3 gives "Found 3 entries".
    return QStringLiteral("Found %1 %2").arg(count).arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
}

void ImportSheet::showState()
{
    m_body->setCurrentIndex(m_pendingEntries ? 1 : 0);
    if (m_pendingEntries)
        m_found->setText(foundText(m_pendingEntries->size()));
    // Hidden when there is no message, so the line takes no room in the layout.
    m_error->setVisible(m_errorMessage.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
}

void ImportSheet::setError(const std::optional<QString> &message)
{
    // Every error change goes through showState, so the state and the error line stay in step.
    m_errorMessage = message;
    showState();
}

void ImportSheet::openChooser()
{
    // Only one chooser at a time; the guarded pointer reads null once the dialog closes and
    // deletes itself.
    if (m_chooser)
        return;
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(QStringLiteral("importFileChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({ QStringLiteral("JSON (*.json)") });
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        // A chosen file follows the same checks as a dropped one.
        if (!path.isEmpty())
            loadFile(QUrl::fromLocalFile(path));
    });
    m_chooser = dialog;
    dialog->open();
}

void ImportSheet::loadFile(const QUrl &url)
{
    // Only a regular file on this computer, and only of a dictionary's size:
    // a web address, a device or a dropped film must not be read into memory.
    if (!url.isLocalFile() || !url.host().isEmpty()) {
        // Refuses any scheme other than file, and also a file URL that names a host.
        setError(invalidFormat + QStringLiteral("Only a file on this computer can be imported."));
        return;
    }
    const QFileInfo info(url.toLocalFile());
    // Directories, devices and missing paths all fail this test.
    if (!info.isFile()) {
        setError(invalidFormat + QStringLiteral("The item is not a readable file."));
        return;
    }
    // The size is checked before opening. The message gives the limit in whole megabytes, rounded
    // down by integer division.
    if (info.size() > maximumFileBytes) {
        setError(invalidFormat + QStringLiteral("The file is too large to be a dictionary export (%1 MB at most).")
                     .arg(maximumFileBytes / (1024 * 1024)));
        return;
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        setError(invalidFormat + file.errorString());
        return;
    }
    // Read no more than the limit, in case the file grew after it was measured.
    const QByteArray bytes = file.read(maximumFileBytes + 1);
    // Reading one byte past the limit means that any result longer than the limit proves the file
    // grew.
    if (bytes.size() > maximumFileBytes) {
        setError(invalidFormat + QStringLiteral("The file is too large to be a dictionary export (%1 MB at most).")
                     .arg(maximumFileBytes / (1024 * 1024)));
        return;
    }
    QList<DictionaryEntry> decoded;
    try {
        decoded = DictionaryEntry::listFromJson(bytes);
    } catch (const JsonDecodeError &error) {
        // Decoding failures arrive as JsonDecodeError, and their text follows the prefix.
        setError(invalidFormat + QString::fromUtf8(error.what()));
        return;
    }
    if (decoded.isEmpty()) {
        // Valid JSON with no entries is refused with its own message and without the format
        // prefix.
        setError(QStringLiteral("File contains no dictionary entries"));
        return;
    }
    // The list is kept first; clearing the error then runs showState, which switches to the
    // confirming state.
    m_pendingEntries = decoded;
    setError(std::nullopt);
}

void ImportSheet::importPending(DictionaryService::ImportMode mode)
{
    if (!m_pendingEntries)
        return;
    QByteArray bytes;
    try {
        // The store takes JSON text, so the pending list is encoded again; a failure there keeps
        // the sheet open.
        bytes = DictionaryEntry::listToJson(*m_pendingEntries);
    } catch (const JsonEncodeError &error) {
        setError(QStringLiteral("Import failed: ") + QString::fromUtf8(error.what()));
        return;
    }
    try {
        m_service.importFromJSON(QString::fromUtf8(bytes), mode);
    } catch (const DictionaryServiceError &error) {
        // On a store error the sheet stays open with the list still pending, so the other mode can
        // be tried.
        setError(QStringLiteral("Import failed: ") + error.localizedDescription());
        return;
    }
    // The sheet closes only after the store accepted the import.
    accept();
}

void ImportSheet::handleDrop(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        // A drop that carried no URLs is reported rather than ignored.
        setError(QStringLiteral("Could not read dropped file"));
        return;
    }
    // Only the first dropped item is read; any others are ignored.
    loadFile(urls.first());
}

void ImportSheet::setDropTargeted(bool targeted)
{
    m_isDropTargeted = targeted;
    m_dropZone->setTargeted(targeted);
}

void ImportSheet::dragEnterEvent(QDragEnterEvent *event)
{
    // A loaded list stays until the sheet closes: only the choosing state takes drops.
    if (m_pendingEntries || !event->mimeData()->hasUrls()) {
        // An ignored drag shows no drop indicator and brings no drop event.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The zone lights up only for drags the sheet will take.
    setDropTargeted(true);
}

void ImportSheet::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QDialog::dragLeaveEvent(event);
}

void ImportSheet::dropEvent(QDropEvent *event)
{
    // The highlight is cleared first, whatever happens to the drop.
    setDropTargeted(false);
    // The same test as on entering, so a drop in the confirming state is refused.
    if (m_pendingEntries || !event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    handleDrop(event->mimeData()->urls());
}
