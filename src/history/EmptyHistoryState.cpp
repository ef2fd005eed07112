/*
 * Builds the centred empty-list view from an icon label, a bold title and a wrapping description,
 * and fills all three in present(). The icon name is stored next to the rendered pixmap so that
 * iconName() can report it, while title() and description() read the texts back from the labels.
 */
#include "history/EmptyHistoryState.h"

#include "ui/Icons.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// Size handed to Icons::pixmap for the symbol, together with the widget's device pixel ratio.
constexpr double iconSize = 40;
}

EmptyHistoryState::EmptyHistoryState(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(PageStyle::label({}, Theme::Typography::systemFont(17, QFont::Bold), false, this))
    , m_description(PageStyle::label({}, Theme::Typography::body(), true, this))
{
    setObjectName(QStringLiteral("emptyState"));
    m_icon->setAlignment(Qt::AlignCenter);
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_description->setObjectName(QStringLiteral("emptyStateDescription"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // Equal stretches above and below split any extra height, which keeps the icon, title and
    // description centred as a group.
    layout->addStretch(1);
    layout->addWidget(m_icon);
    layout->addSpacing(4);
    layout->addWidget(m_title);
    layout->addWidget(m_description);
    layout->addStretch(1);
}

void EmptyHistoryState::present(const QString &iconName, const QString &title, const QString &description)
{
    m_iconName = iconName;
    // The icon is rendered here, in the secondary label colour, at the device pixel ratio the
    // widget has when present() is called.
    m_icon->setPixmap(Icons::pixmap(iconName, iconSize, Theme::Colors::secondaryLabel(), devicePixelRatioF()));
    m_title->setText(title);
    m_description->setText(description);
}

QString EmptyHistoryState::title() const
{
    return m_title->text();
}

QString EmptyHistoryState::description() const
{
    return m_description->text();
}
