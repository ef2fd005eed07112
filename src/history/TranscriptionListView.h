#pragma once

#include "history/TranscriptionEntry.h"
#include "history/TranscriptionRowDelegate.h"

#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

class ToastManager;
class TranscriptionListModel;

// A list of dictations, one card each (TranscriptionRowDelegate), for the
// History and Home pages. It tracks the pointer over the cards and their
// buttons and turns clicks into requests the page answers: delete, retry,
// toggle the selection. Copying is its own: the text goes to the clipboard
// and a toast confirms it. Rows are laid out in batches and their heights
// kept, so a thousand entries open and refilter without delay.
//
// The buttons are drawn, not widgets, so the keyboard and screen readers
// reach them through the row: on the current row Ctrl+C copies, Delete
// deletes, Return retries a failed dictation, Space ticks it in selection
// mode, and the Menu key or Shift+F10 opens the row's menu. A screen reader
// finds each drawn button as a child of its row's list item
// (TranscriptionListAccessible). All of them end in press(), as a click does.
class TranscriptionListView final : public QListView
{
    Q_OBJECT

public:
    using Part = TranscriptionRowDelegate::Part;

    explicit TranscriptionListView(ToastManager &toasts, QWidget *parent = nullptr);
    ~TranscriptionListView() override;

    TranscriptionListModel &entries() const { return *m_model; }
    void setEntries(QList<TranscriptionEntry> entries);

    bool isSelectionMode() const { return m_selectionMode; }
    void setSelectionMode(bool on);
    bool isSelected(const QUuid &id) const { return m_selected.contains(id); }
    void setSelectedIds(const QSet<QUuid> &ids);
    // Whether a retry of the entry runs now; the row then shows it and its
    // button takes no clicks.
    bool isRetrying(const QUuid &id) const { return m_isRetrying && m_isRetrying(id); }
    void setRetryingPredicate(std::function<bool(const QUuid &)> isRetrying);
    // Rows carry the Copy Text / Delete menu, with Retry on a failed row.
    void setContextMenuEnabled(bool enabled) { m_contextMenuEnabled = enabled; }

    int hoveredRow() const { return m_hoveredRow; }
    Part hoveredPart() const { return m_hoveredPart; }
    bool frozenHover(int row) const { return row == m_frozenHoverRow; }
    int rowWidth() const;

    // Where `part` of `row` lies in the viewport; empty when the row has no such part.
    QRect partRect(int row, Part part) const;
    // The tooltip over `part` of `row`, or empty.
    QString toolTipFor(int row, Part part) const;

    // Whether `row` offers `part` now: the copy button only on a dictation
    // that did not fail, the tick only in selection mode, the copy and delete
    // buttons only outside it, Retry only on a failed dictation.
    bool hasPart(int row, Part part) const;
    // Whether a press on `part` of `row` does something now: Retry waits
    // while its entry is retrying.
    bool isPartEnabled(int row, Part part) const;
    // What a click on `part` of `row` does; the keys and screen readers press here too.
    void press(int row, Part part);
    // The key that presses `part` of the current row, or none.
    static QKeySequence keyFor(Part part);
    // Whether the current row is drawn with the focus ring: the list has the
    // focus and the keyboard, not the pointer, was last used on it.
    bool showsKeyboardFocus() const;

    // The row's own copy: clipboard, "Copied to clipboard" toast, log line.
    void copyText(const TranscriptionEntry &entry);
    // "📋 Copied to clipboard: "…"": the first 50 characters and three dots.
    static QString copiedLogLine(const QString &text);

    QMenu *contextMenu() const { return m_menu; }

Q_SIGNALS:
    void deleteRequested(const TranscriptionEntry &entry);
    void retryRequested(const TranscriptionEntry &entry);
    void toggleSelectionRequested(const QUuid &id);
    // The context menu's Copy Text.
    void copyTextRequested(const TranscriptionEntry &entry);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::pair<int, Part> hitTest(QPoint point) const;
    void setHover(int row, Part part);
    void updateRow(int row);
    void relayout();
    void logNewlyShownFailures();
    void pressRetry(const TranscriptionEntry &entry);
    void setCurrentRow(int row);
    // At `globalPos`, or (from the keyboard) over the row's card.
    void openContextMenu(int row, std::optional<QPoint> globalPos);
    QSet<QUuid> retryingShown() const;

    ToastManager &m_toasts;
    TranscriptionListModel *m_model;
    TranscriptionRowDelegate *m_delegate;
    bool m_selectionMode = false;
    QSet<QUuid> m_selected;
    std::function<bool(const QUuid &)> m_isRetrying;
    bool m_contextMenuEnabled = false;
    int m_hoveredRow = -1;
    Part m_hoveredPart = Part::none;
    int m_frozenHoverRow = -1;
    std::pair<int, Part> m_pressed { -1, Part::none };
    bool m_keyboardUsed = false;
    // Failed rows on screen after the last paint; one newly shown logs its line.
    QSet<QUuid> m_shownFailures;
    QPointer<QMenu> m_menu;
};
