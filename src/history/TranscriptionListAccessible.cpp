/*
 * Builds the accessibility tree of the transcription list. The list node answers for the view,
 * with one EntryItemAccessible per entry and one EntryControlAccessible per button that entry's
 * row draws. Items and controls are keyed by entry id, and the row is looked up on every call, so
 * a node follows its entry through a reload and turns invalid once the entry is gone. Nodes are
 * registered with QAccessible and made lazily on first request. The list owns the item ids, each
 * item owns its control ids, and a model reset deletes the items of entries no longer listed.
 * Names, geometry, states and presses all come from the view's hasPart, partRect, toolTipFor,
 * isPartEnabled and press.
 */
#include "history/TranscriptionListAccessible.h"

#include "history/TranscriptionListModel.h"
#include "history/TranscriptionListView.h"
#include "ui/Accessibility.h"

#include <QAccessibleActionInterface>
#include <QPointer>
#include <QSet>
#include <QWindow>

#include <algorithm>
#include <array>

namespace {

using Part = TranscriptionRowDelegate::Part;

// The buttons a row can draw, in the order a screen reader meets them: the
// tick before the card, then the header's Copy and Delete, then Retry below.
constexpr std::array<Part, 4> rowControls { Part::checkbox, Part::copyButton, Part::deleteButton, Part::retryButton };

// Looks up the view's registered interface and casts it to this class. Returns null for a null
// view or when the interface is of another type.
TranscriptionListAccessible *listNode(TranscriptionListView *view)
{
    return view ? dynamic_cast<TranscriptionListAccessible *>(QAccessible::queryAccessibleInterface(view)) : nullptr;
}

QWindow *windowOf(const TranscriptionListView *view)
{
    return view ? view->window()->windowHandle() : nullptr;
}

QRect onScreen(const TranscriptionListView &view, const QRect &inViewport)
{
    // Maps viewport coordinates to global ones by moving only the top-left corner and keeping the
    // size. An empty part rect becomes a null QRect, so a part that is not drawn has no area on
    // screen.
    return inViewport.isEmpty() ? QRect()
                                : QRect(view.viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
}

// A row scrolled away is still in the list, only not on screen.
bool isScrolledAway(const TranscriptionListView &view, int row)
{
    // Compares the row's visualRect with the viewport, so a row that is only partly visible still
    // counts as on screen.
    return !view.viewport()->rect().intersects(view.visualRect(view.entries().index(row)));
}

// One drawn button of a row: Copy, Delete, Retry or the selection tick.
class EntryControlAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The view is held through a QPointer. Once the view is destroyed, row() is -1 and isValid is
    // false, so the queries return empty values instead of touching the view.
    EntryControlAccessible(TranscriptionListView *view, const QUuid &id, Part part)
        : m_view(view)
        , m_id(id)
        , m_part(part)
    {
    }

    const QUuid &id() const { return m_id; }
    Part part() const { return m_part; }
    // Looked up by id on every call: the row changes when the list reloads, and is -1 once the
    // entry is gone.
    int row() const { return m_view ? m_view->entries().rowOf(m_id) : -1; }

    // Valid only while the entry is listed and its row draws this part. hasPart returns false for
    // row -1, so a vanished entry also turns the control invalid.
    bool isValid() const override { return m_view && m_view->hasPart(row(), m_part); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return windowOf(m_view); }

    QAccessibleInterface *parent() const override
    {
        TranscriptionListAccessible *list = listNode(m_view);
        // The parent is not stored. It is the item of the same entry, fetched, or made, through
        // the list node.
        return list ? list->item(m_id) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        // The tick has no tooltip; the others are named as their tooltips read.
        if (m_part == Part::checkbox)
            return QStringLiteral("Select");
        // Retry's name follows the retrying state, so it reads either "Retry transcription" or
        // "Retrying transcription...".
        return m_view->toolTipFor(row(), m_part);
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override { return isValid() ? onScreen(*m_view, m_view->partRect(row(), m_part)) : QRect(); }
    QAccessible::Role role() const override
    {
        return m_part == Part::checkbox ? QAccessible::CheckBox : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        // Only Retry can be drawn yet disabled, which happens while its entry is retrying. The
        // tick, Copy and Delete are enabled whenever they are drawn.
        state.disabled = !m_view->isPartEnabled(row(), m_part);
        state.offscreen = isScrolledAway(*m_view, row());
        if (m_part == Part::checkbox) {
            state.checkable = true;
            // Read from the view's set of selected ids, which setSelectedIds replaces; that call
            // also announces the change.
            state.checked = m_view->isSelected(m_id);
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        // A disabled button lists no action, so a screen reader offers nothing to press, and
        // doAction and keyBindingsForAction refuse every name.
        if (!isValid() || !m_view->isPartEnabled(row(), m_part))
            return {};
        if (m_part == Part::checkbox)
            return { toggleAction(), pressAction() };
        return { pressAction() };
    }
    void doAction(const QString &name) override
    {
        // Both listed names, toggle and press, end in the same view->press for this part.
        if (!actionNames().contains(name))
            return;
        // The press may reload the list and take this node with the row it leaves.
        TranscriptionListView *view = m_view;
        view->press(row(), m_part);
    }
    QStringList keyBindingsForAction(const QString &name) const override
    {
        if (!actionNames().contains(name))
            return {};
        // The key comes from keyFor (the Copy shortcut, Delete, Return or Space), written in the
        // platform's notation.
        return { TranscriptionListView::keyFor(m_part).toString(QKeySequence::NativeText) };
    }

private:
    QPointer<TranscriptionListView> m_view;
    QUuid m_id;
    Part m_part;
};

// The list item of one entry, with its drawn buttons as children.
class EntryItemAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    EntryItemAccessible(TranscriptionListView *view, const QUuid &id)
        : m_view(view)
        , m_id(id)
    {
        // A zero id means the control has not been made yet; control() registers it on first use.
        m_controls.fill(0);
    }

    ~EntryItemAccessible() override
    {
        // The item owns the control nodes it registered and deletes them along with itself.
        for (const QAccessible::Id control : m_controls) {
            if (control)
                QAccessible::deleteAccessibleInterface(control);
        }
    }

    const QUuid &id() const { return m_id; }
    int row() const { return m_view ? m_view->entries().rowOf(m_id) : -1; }

    // The node of `part`, made on first use; null while the row does not draw it.
    QAccessibleInterface *control(Part part) const
    {
        // The slot is the part's position in rowControls, so deleteButton maps to slot 2. A part
        // not in rowControls, such as the card or the text, gets no node.
        const auto slot = std::find(rowControls.begin(), rowControls.end(), part);
        if (slot == rowControls.end() || !m_view || !m_view->hasPart(row(), part))
            return nullptr;
        QAccessible::Id &id = m_controls.at(static_cast<std::size_t>(slot - rowControls.begin()));
        // Made once per slot and reused afterwards. While the row does not draw the part, the
        // method returns null before reaching this point, but the stored id is kept and returned
        // again once the part reappears.
        if (!id)
            id = QAccessible::registerAccessibleInterface(new EntryControlAccessible(m_view, m_id, part));
        return QAccessible::accessibleInterface(id);
    }

    // The item stays valid while its entry is listed, whatever row it currently sits on.
    bool isValid() const override { return row() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return windowOf(m_view); }

    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    QAccessibleInterface *child(int index) const override
    {
        // Child indexes count only the buttons drawn now, in rowControls order. Example: a
        // succeeded row outside selection mode has Copy at 0 and Delete at 1. In selection mode
        // the same row has only the tick, at 0. A failed row outside selection mode has Delete and
        // then Retry.
        const QList<Part> parts = shownParts();
        return index >= 0 && index < parts.size() ? control(parts.at(index)) : nullptr;
    }
    int childCount() const override { return static_cast<int>(shownParts().size()); }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *control = dynamic_cast<const EntryControlAccessible *>(child);
        // Only a control of this same entry matches. Its index is its place among the parts drawn
        // now, and -1 if that part is not drawn at the moment.
        return control && control->id() == m_id ? static_cast<int>(shownParts().indexOf(control->part())) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The global point is tested against each drawn control's screen rect, in rowControls
        // order.
        for (const Part part : shownParts()) {
            QAccessibleInterface *node = control(part);
            if (node && node->rect().contains(x, y))
                return node;
        }
        return nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        const int at = row();
        if (at < 0 || (t != QAccessible::Name && t != QAccessible::Description))
            return {};
        // The name comes from the model's accessible text role: the entry's text, or "Failed: "
        // plus the error for a failed entry without text. The description comes from the model's
        // description role.
        const int role = t == QAccessible::Name ? Qt::AccessibleTextRole : Qt::AccessibleDescriptionRole;
        return m_view->entries().data(m_view->entries().index(at), role).toString();
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        const int at = row();
        return at < 0 ? QRect() : onScreen(*m_view, m_view->visualRect(m_view->entries().index(at)));
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int at = row();
        if (at < 0) {
            state.invalid = true;
            return state;
        }
        state.focusable = true;
        // Focused only while the view itself has focus and its current index is this row.
        state.focused = m_view->hasFocus() && m_view->currentIndex().row() == at;
        state.offscreen = isScrolledAway(*m_view, at);
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return { setFocusAction() }; }
    void doAction(const QString &name) override
    {
        const int at = row();
        if (name != setFocusAction() || at < 0)
            return;
        // The keys act on the current row: the screen reader's focus puts them here.
        m_view->setFocus(Qt::OtherFocusReason);
        m_view->setCurrentIndex(m_view->entries().index(at));
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Returns the parts drawn now, in rowControls order. The list is empty when the view is gone
    // or the entry has no row.
    QList<Part> shownParts() const
    {
        QList<Part> parts;
        const int at = row();
        for (const Part part : rowControls) {
            if (m_view && m_view->hasPart(at, part))
                parts.append(part);
        }
        return parts;
    }

    QPointer<TranscriptionListView> m_view;
    QUuid m_id;
    // Mutable because control() is const yet creates nodes on first use. Each index matches the
    // same position in rowControls.
    mutable std::array<QAccessible::Id, rowControls.size()> m_controls {};
};

} // namespace

TranscriptionListAccessible::TranscriptionListAccessible(TranscriptionListView *view)
    : QAccessibleWidget(view, QAccessible::List)
{
    // Each reset of the view's model prunes the items of entries that are gone. The view is the
    // connection's context, so the connection ends with the view, and the destructor also
    // disconnects it before the items are deleted.
    m_reset
        = QObject::connect(&view->entries(), &QAbstractItemModel::modelReset, view, [this]() { forgetEntriesGone(); });
}

TranscriptionListAccessible::~TranscriptionListAccessible()
{
    QObject::disconnect(m_reset);
    // Deleting each item also deletes its control nodes, through the item's destructor.
    for (const QAccessible::Id item : std::as_const(m_items))
        QAccessible::deleteAccessibleInterface(item);
}

void TranscriptionListAccessible::install()
{
    // Registers a factory for the class name. For a widget that is not a TranscriptionListView the
    // factory returns null.
    Accessibility::registerInterface("TranscriptionListView", [](QWidget *widget) -> QAccessibleInterface * {
        auto *view = qobject_cast<TranscriptionListView *>(widget);
        return view ? new TranscriptionListAccessible(view) : nullptr;
    });
}

void TranscriptionListAccessible::stateChanged(
    TranscriptionListView &view, const QUuid &id, Part part, QAccessible::State states)
{
    // Without an active screen reader the method returns early, so no nodes are made just to
    // report a change.
    if (!QAccessible::isActive())
        return;
    TranscriptionListAccessible *list = listNode(&view);
    // control() may create the item and control nodes here. It yields null when the entry is not
    // listed or its row does not draw the part, and then nothing is sent.
    QAccessibleInterface *node = list ? list->control(id, part) : nullptr;
    if (!node)
        return;
    QAccessibleStateChangeEvent event(node, states);
    QAccessible::updateAccessibility(&event);
}

TranscriptionListView *TranscriptionListAccessible::view() const
{
    return static_cast<TranscriptionListView *>(widget());
}

int TranscriptionListAccessible::childCount() const
{
    // One child per model row, including rows scrolled out of view.
    return view()->entries().rowCount();
}

QAccessibleInterface *TranscriptionListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    // Goes from index to entry id to item, so an entry's node stays the same at whatever index the
    // entry sits.
    return item(view()->entries().entryAt(index).id());
}

int TranscriptionListAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *item = dynamic_cast<const EntryItemAccessible *>(child);
    // Matches only the node registered in m_items for that id; any other interface gives -1.
    return item && QAccessible::accessibleInterface(m_items.value(item->id())) == child ? item->row() : -1;
}

QAccessibleInterface *TranscriptionListAccessible::childAt(int x, int y) const
{
    // x and y are global. A point outside the viewport rect, including the view's margins, hits no
    // child.
    const QPoint inViewport = view()->viewport()->mapFromGlobal(QPoint(x, y));
    if (!view()->viewport()->rect().contains(inViewport))
        return nullptr;
    const QModelIndex index = view()->indexAt(inViewport);
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface *TranscriptionListAccessible::focusChild() const
{
    const QModelIndex current = view()->currentIndex();
    // There is no focus child unless the view has focus and a current row.
    return view()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
}

QAccessibleInterface *TranscriptionListAccessible::item(const QUuid &id) const
{
    // An entry that is not listed gets no node, and nothing is stored for it.
    if (view()->entries().rowOf(id) < 0)
        return nullptr;
    // operator[] inserts a zero id for a new entry, which is then replaced by the freshly
    // registered node.
    QAccessible::Id &node = m_items[id];
    if (!node)
        node = QAccessible::registerAccessibleInterface(new EntryItemAccessible(view(), id));
    return QAccessible::accessibleInterface(node);
}

QAccessibleInterface *TranscriptionListAccessible::control(const QUuid &id, Part part) const
{
    // The static_cast holds because every id in m_items was registered from an
    // EntryItemAccessible.
    auto *entry = static_cast<EntryItemAccessible *>(item(id));
    return entry ? entry->control(part) : nullptr;
}

void TranscriptionListAccessible::forgetEntriesGone()
{
    // Collects the ids of the entries the model holds after the reset.
    QSet<QUuid> shown;
    for (const TranscriptionEntry &entry : view()->entries().entries())
        shown.insert(entry.id());
    for (auto it = m_items.begin(); it != m_items.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        const QAccessible::Id gone = it.value();
        // The id is erased from the hash before its interface is deleted, so the hash never holds
        // the id of a deleted node.
        it = m_items.erase(it);
        QAccessible::deleteAccessibleInterface(gone);
    }
}
