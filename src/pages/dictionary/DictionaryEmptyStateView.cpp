/*
 * Builds the centred column shown on an empty dictionary: a book symbol of size 44, a title, a
 * two-line description and a large Import Dictionary button. Each click of the button runs the
 * callback given to the constructor, or does nothing when that callback is empty; the view holds
 * no other state.
 */
#include "pages/dictionary/DictionaryEmptyStateView.h"

#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DictionaryEmptyStateView::DictionaryEmptyStateView(std::function<void()> onImport, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(this);
    // The content sits 40 px above the middle of the space it is given.
    column->setContentsMargins(0, 0, 0, 80);
    column->setSpacing(Theme::Spacing::md);

    QLabel *symbol = PageStyle::symbol(QStringLiteral("text.book.closed"), 44, this);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel *title = PageStyle::label(QStringLiteral("No dictionary entries"), Theme::Typography::title(), false, this);
    title->setObjectName(QStringLiteral("emptyStateTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    QLabel *description = PageStyle::label(
        QStringLiteral("Add custom words or text replacements\nusing the form above"), Theme::Typography::body(), true, this);
    description->setObjectName(QStringLiteral("emptyStateDescription"));
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description, 0, Qt::AlignHCenter);

    QPushButton *import = PageStyle::button(
        QStringLiteral("Import Dictionary"), QStringLiteral("square.and.arrow.down"), PageStyle::ControlSize::large, this);
    import->setObjectName(QStringLiteral("emptyStateImportButton"));
    import->setDefault(true);
    // The callback is moved into the lambda, so the view keeps no separate copy of it.
    connect(import, &QPushButton::clicked, this, [onImport = std::move(onImport)]() {
        if (onImport)
            onImport();
    });
    // This gap comes on top of the layout's own md spacing, so the button sits twice as far from
    // the description as the other items are from each other.
    column->addSpacing(Theme::Spacing::md);
    column->addWidget(import, 0, Qt::AlignHCenter);
}
