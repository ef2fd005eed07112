#pragma once

#include "history/TranscriptionRowDelegate.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QMetaObject>
#include <QUuid>

class TranscriptionListView;

// A list of dictations as a screen reader meets it: one list item per row,
// named by its text (a failed dictation by why it failed), holding the
// buttons the row draws: the selection tick, Copy, Delete and Retry. Each
// button is named by its tooltip and offers Press, which runs what a click on
// it runs; it is unavailable, and offers nothing, while a click would do
// nothing (Retry while its entry is retrying). Items and buttons belong to
// their entry, not to a row number, so a reload keeps the nodes of the
// entries still shown and a screen reader's place in the list.
class TranscriptionListAccessible final : public QAccessibleWidget
{
public:
    using Part = TranscriptionRowDelegate::Part;

    explicit TranscriptionListAccessible(TranscriptionListView *view);
    ~TranscriptionListAccessible() override;

    // Makes this the node of every TranscriptionListView.
    static void install();
    // Tells a listening screen reader that `states` of `part` of the row of
    // the entry `id` changed.
    static void stateChanged(TranscriptionListView &view, const QUuid &id, Part part, QAccessible::State states);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;

    // The item of the entry `id`, or null when the list does not show it.
    QAccessibleInterface *item(const QUuid &id) const;
    // The node of `part` of that item, or null.
    QAccessibleInterface *control(const QUuid &id, Part part) const;

private:
    TranscriptionListView *view() const;
    void forgetEntriesGone();

    mutable QHash<QUuid, QAccessible::Id> m_items;
    QMetaObject::Connection m_reset;
};
