/*
 * Lays out one hot-key function: a first line with the title, the description and either a None
 * label or the first binding row, one further line for each other binding, and an Add another line
 * at the bottom. setBindings rebuilds every binding row from the page's list plus an optional
 * draft, keeping the keyboard on the same binding where it can. applyPageState, pointer hover and
 * focus tracking all end in applyState. applyState passes hover and the active binding down to
 * each row, dims the title and shows or hides Add.
 */
#include "pages/hotkeys/HotkeyGroupRow.h"

#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HotkeyGroupRow::HotkeyGroupRow(int groupIndex, const QString &title, const QString &description, QWidget *parent)
    : QWidget(parent)
    , m_groupIndex(groupIndex)
{
    setObjectName(QStringLiteral("hotkeyGroupRow%1").arg(groupIndex));
    setAttribute(Qt::WA_Hover);
    m_lines = new QVBoxLayout(this);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(8);

    auto *firstLine = new QWidget(this);
    // Extra binding lines get the same minimum height, so every line lines up.
    firstLine->setMinimumHeight(rowMinHeight);
    m_firstLine = new QHBoxLayout(firstLine);
    m_firstLine->setContentsMargins(0, 0, 0, 0);
    m_firstLine->setSpacing(12);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = PageStyle::label(title, Theme::Typography::body(), false, firstLine);
    m_title->setObjectName(QStringLiteral("groupTitle"));
    m_description = PageStyle::label(description, Theme::Typography::caption(), true, firstLine);
    m_description->setObjectName(QStringLiteral("groupDescription"));
    titles->addWidget(m_title);
    titles->addWidget(m_description);
    m_firstLine->addLayout(titles);
    // The stretch pushes None, or the first binding row added later, to the right edge.
    m_firstLine->addStretch(1);
    // A function without any combination still says so, and can get one.
    m_none = PageStyle::label(QStringLiteral("None"), Theme::Typography::body(), true, firstLine);
    m_none->setObjectName(QStringLiteral("noBindingLabel"));
    m_firstLine->addWidget(m_none);
    m_lines->addWidget(firstLine);

    m_addLine = new QWidget(this);
    auto *addLayout = new QHBoxLayout(m_addLine);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addStretch(1);
    m_addButton = new QPushButton(QStringLiteral("Add another"), m_addLine);
    m_addButton->setObjectName(QStringLiteral("addAnotherButton"));
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setFont(Theme::Typography::systemFont(12));
    m_addButton->setIcon(
        Icons::pixmap(QStringLiteral("plus"), 11, Theme::Colors::secondaryLabel(), devicePixelRatioF()));
    m_addButton->setIconSize(QSize(11, 11));
    m_addButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 5px; padding: 5px 10px; }"
                       "QPushButton:hover { color: %3; background: %4; }")
            .arg(Theme::Colors::secondaryLabel().name(QColor::HexArgb),
                PaintKit::withOpacity(QColor(Qt::gray), 0.08).name(QColor::HexArgb),
                Theme::Colors::primaryLabel().name(QColor::HexArgb),
                PaintKit::withOpacity(QColor(Qt::gray), 0.15).name(QColor::HexArgb)));
    // The row only signals; whatever adds a draft lies outside this class.
    connect(m_addButton, &QPushButton::clicked, this, &HotkeyGroupRow::addRequested);
    addLayout->addWidget(m_addButton);
    m_lines->addWidget(m_addLine);

    applyState();
    // Focus inside the row counts as hovering in applyState, so keyboard users reach the same
    // controls as the pointer.
    connect(qApp, &QApplication::focusChanged, this, &HotkeyGroupRow::followFocus);
}

void HotkeyGroupRow::followFocus()
{
    QWidget *focus = QApplication::focusWidget();
    // The focus widget is null when the application has no focus, which counts as outside.
    const bool inside = focus && isAncestorOf(focus);
    if (inside == m_focusInside)
        return;
    m_focusInside = inside;
    applyState();
}

QList<HotkeyBindingView *> HotkeyGroupRow::bindingViews() const
{
    QList<HotkeyBindingView *> views;
    // Entries whose row is already deleted are null through QPointer and are skipped.
    for (const QPointer<HotkeyBindingView> &view : m_views) {
        if (view)
            views.append(view);
    }
    return views;
}

// A linear search; null when no live row has this id.
HotkeyBindingView *HotkeyGroupRow::bindingView(const QUuid &id) const
{
    for (HotkeyBindingView *view : bindingViews()) {
        if (view->bindingID() == id)
            return view;
    }
    return nullptr;
}

void HotkeyGroupRow::setBindings(const QList<HotkeyBinding> &bindings, std::optional<QUuid> draft,
    const std::function<HotkeyBindingView::Actions(const QUuid &id, bool isDraft)> &makeActions)
{
    // The keyboard stays with the binding it was on (or the function's first one) when the lines are rebuilt.
    std::optional<QUuid> focusedID;
    QWidget *focus = QApplication::focusWidget();
    for (const QPointer<HotkeyBindingView> &view : m_views) {
        if (view && focus && view->isAncestorOf(focus))
            focusedID = view->bindingID();
    }
    // Later, not now: the old line may be the one whose button is being clicked.
    for (const QPointer<HotkeyBindingView> &view : m_views) {
        if (view) {
            // Hidden now so it disappears at once; deleting a host line below also deletes the
            // view it holds.
            view->hide();
            view->deleteLater();
        }
    }
    m_views.clear();
    for (QWidget *line : m_extraLines) {
        line->hide();
        line->deleteLater();
    }
    m_extraLines.clear();

    // Stored bindings come first in their order, and a draft always comes last.
    QList<std::pair<QUuid, std::optional<HotkeyBinding>>> entries;
    for (const HotkeyBinding &binding : bindings)
        entries.append({ binding.id, binding });
    if (draft)
        entries.append({ *draft, std::nullopt });

    for (const auto &[id, binding] : entries) {
        const bool first = m_views.isEmpty();
        // The first entry joins the existing first line beside the title; each later one gets its
        // own host widget, inserted just above the Add line.
        QWidget *host = first ? m_firstLine->parentWidget() : new QWidget(this);
        auto *view = new HotkeyBindingView(id, binding, makeActions(id, !binding.has_value()), host);
        // Each chip is named after the function's title for screen readers.
        view->setCaption(m_title->text());
        if (first) {
            m_firstLine->addWidget(view);
        } else {
            host->setMinimumHeight(rowMinHeight);
            auto *line = new QHBoxLayout(host);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(12);
            line->addStretch(1);
            line->addWidget(view);
            m_lines->insertWidget(m_lines->indexOf(m_addLine), host);
            m_extraLines.append(host);
        }
        m_views.append(view);
    }
    // Delete needs at least two stored bindings, and a draft does not count: one stored binding
    // plus a draft gives no Delete.
    const int stored = static_cast<int>(bindings.size());
    for (HotkeyBindingView *view : bindingViews())
        view->setCanDelete(stored >= 2);
    applyState();
    if (focusedID) {
        HotkeyBindingView *target = bindingView(*focusedID);
        // If the focused binding is gone, the keyboard falls back to the first row.
        if (!target && !bindingViews().isEmpty())
            target = bindingViews().first();
        // A draft's chip cannot take the focus, so the keyboard goes to Add if it is shown, and
        // otherwise stays where it is.
        if (target && target->binding())
            target->focusChip();
        else if (m_addButton->isVisible())
            m_addButton->setFocus(Qt::OtherFocusReason);
    }
}

void HotkeyGroupRow::applyPageState(std::optional<QUuid> activeBindingID, bool showingDeleteConfirmation, bool canAdd)
{
    m_activeBindingID = activeBindingID;
    m_showingDeleteConfirmation = showingDeleteConfirmation;
    m_canAdd = canAdd;
    applyState();
}

void HotkeyGroupRow::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QWidget::enterEvent(event);
}

void HotkeyGroupRow::leaveEvent(QEvent *event)
{
    setHovering(false);
    QWidget::leaveEvent(event);
}

void HotkeyGroupRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    applyState();
}

void HotkeyGroupRow::applyState()
{
    const QList<HotkeyBindingView *> views = bindingViews();
    m_none->setVisible(views.isEmpty());

    // Focus inside the row or an open delete confirmation keep the controls shown as if hovered.
    const bool rowHovering = m_hovering || m_focusInside || m_showingDeleteConfirmation;
    for (HotkeyBindingView *view : views) {
        view->setRowHovering(rowHovering);
        // While any binding is edited, every other row is dimmed, including every row when the
        // edit is in another function.
        view->setAnotherBindingActive(m_activeBindingID && *m_activeBindingID != view->bindingID());
    }

    // The title dims while a binding other than this function's first one is edited.
    const bool dimTitle = m_activeBindingID && (views.isEmpty() || *m_activeBindingID != views.first()->bindingID());
    // An edit in another function also dims this title, since the active id then matches none of
    // this function's rows.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, dimTitle ? Theme::Colors::secondaryLabel() : Theme::Colors::primaryLabel());
    m_title->setPalette(palette);

    // An empty function offers Add at all times: it has no line to hover over.
    m_addLine->setVisible((rowHovering || views.isEmpty()) && !m_activeBindingID && m_canAdd);
}
