/*
 * Builds the Appearance page as a scrollable column: a description, the size selector and a style
 * section that is thrown away and built again after every choice. The three choices start from the
 * stored settings and are kept in members. Each select method updates its member, writes through
 * store() and then calls rebuildStyleSection(). That method picks the large cards, the small cards
 * or the None notice by the chosen size and inserts it at a fixed index in the page layout. Cards
 * report clicks through lambdas that call back into this view, so a card's click ends with that
 * card scheduled for deletion.
 */
#include "pages/appearance/AppearanceView.h"

#include "core/AppSettings.h"
#include "pages/appearance/IndicatorSizeSelector.h"
#include "pages/appearance/LargeIndicatorPreviewCard.h"
#include "pages/appearance/SmallIndicatorPreviewCard.h"
#include "ui/PageStyle.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

AppearanceView::AppearanceView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appearanceView"));
    setWindowTitle(navigationTitle);
    // The page opens on whatever is saved, not on built-in defaults.
    const AppSettings settings = AppSettings::load();
    m_selectedSize = settings.recordingIndicatorSize();
    m_largeStyle = settings.largeIndicatorStyle();
    m_smallStyle = settings.smallIndicatorStyle();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("appearanceScroll"));
    // With the content resized to the viewport and the horizontal bar turned off, wrapped labels
    // wrap to the visible width instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("appearanceContent"));
    m_pageLayout = new QVBoxLayout(content);
    const int padding = static_cast<int>(Theme::Spacing::lg);
    m_pageLayout->setContentsMargins(padding, padding, padding, padding);
    m_pageLayout->setSpacing(static_cast<int>(Theme::Spacing::xl));

    auto *description = PageStyle::label(QStringLiteral("Choose how the recording indicator appears while dictating."),
        Theme::Typography::systemFont(12), true, content);
    description->setObjectName(QStringLiteral("appearanceDescription"));
    description->setAlignment(Qt::AlignHCenter);
    description->setWordWrap(true);
    description->setContentsMargins(0, static_cast<int>(Theme::Spacing::sm), 0, 0);
    m_pageLayout->addWidget(description);

    m_sizeSelector = new IndicatorSizeSelector(m_selectedSize, content);
    connect(m_sizeSelector, &IndicatorSizeSelector::segmentClicked, this, &AppearanceView::selectSize);
    m_pageLayout->addWidget(m_sizeSelector, 0, Qt::AlignHCenter);
    // Layout indices are now description 0, selector 1 and stretch 2, which is why
    // rebuildStyleSection inserts at 2: the section goes between the selector and this stretch.
    m_pageLayout->addStretch(1);
    scroll->setWidget(content);
    rebuildStyleSection();
}

QList<IndicatorPreviewCard *> AppearanceView::cards() const
{
    // The result is empty before the first section exists or once the QPointer has gone null.
    return m_section ? m_section->findChildren<IndicatorPreviewCard *>() : QList<IndicatorPreviewCard *>();
}

void AppearanceView::selectSize(RecordingIndicatorSize size)
{
    // Only a real change is stored: the chosen segment again does nothing.
    if (size == m_selectedSize)
        return;
    m_selectedSize = size;
    // The selector's highlight is moved here too, because selectSize can be called directly and
    // not only from a segment click.
    m_sizeSelector->setSelected(size);
    store();
    rebuildStyleSection();
}

void AppearanceView::selectLargeStyle(LargeIndicatorStyle style)
{
    // Every click stores, also on the chosen card.
    m_largeStyle = style;
    store();
    // Cards take their selected state once, in their constructor, so only a rebuild moves the
    // accent border and full opacity to the new choice.
    rebuildStyleSection();
}

void AppearanceView::selectSmallStyle(SmallIndicatorStyle style)
{
    m_smallStyle = style;
    // Follows the same path as the large styles: member, then store, then rebuild.
    store();
    rebuildStyleSection();
}

void AppearanceView::store() const
{
    // A fresh copy: a copy kept since the page opened would put back whatever
    // was changed elsewhere in the meantime.
    AppSettings settings = AppSettings::load();
    // Only these three fields are overwritten. The rest of the freshly loaded settings is saved
    // back exactly as it was read.
    settings.setRecordingIndicatorSize(m_selectedSize);
    settings.setLargeIndicatorStyle(m_largeStyle);
    settings.setSmallIndicatorStyle(m_smallStyle);
    settings.save();
}

void AppearanceView::rebuildStyleSection()
{
    // A card chosen from the keyboard keeps the focus in its new copy.
    QString focusedCard;
    // The focus is read before the old section is hidden, because hiding it moves the focus away.
    QWidget *focus = QApplication::focusWidget();
    if (m_section && focus && m_section->isAncestorOf(focus))
        focusedCard = focus->objectName();
    if (m_section) {
        // Later, not now: the card being clicked is inside it.
        m_pageLayout->removeWidget(m_section);
        // The old section is hidden at once so that it and the new one are not both on screen
        // until the deferred delete runs.
        m_section->hide();
        m_section->deleteLater();
    }
    // Each builder returns a widget with no parent. insertWidget below reparents it into the
    // content widget.
    switch (m_selectedSize) {
    case RecordingIndicatorSize::large:
        m_section = makeLargeCards();
        break;
    case RecordingIndicatorSize::small:
        m_section = makeSmallCards();
        break;
    case RecordingIndicatorSize::none:
        m_section = makeNoIndicatorNotice();
        break;
    }
    m_section->setObjectName(QStringLiteral("styleSection"));
    // After the description and the size selector, before the closing stretch.
    m_pageLayout->insertWidget(2, m_section);
    if (!focusedCard.isEmpty()) {
        // If the new section has no card with the saved name, the focus is left wherever Qt put
        // it.
        if (auto *card = m_section->findChild<IndicatorPreviewCard *>(focusedCard))
            card->setFocus(Qt::OtherFocusReason);
    }
}

QWidget *AppearanceView::makeLargeCards()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Theme::Spacing::xl));
    // There is one card per value, in allCases order. Each lambda captures the style by value, so
    // every card selects its own style.
    for (const LargeIndicatorStyle style : allCases<LargeIndicatorStyle>()) {
        auto *card = new LargeIndicatorPreviewCard(
            style, style == m_largeStyle, [this, style]() { selectLargeStyle(style); }, section);
        column->addWidget(card, 0, Qt::AlignHCenter);
    }
    return section;
}

QWidget *AppearanceView::makeSmallCards()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Theme::Spacing::xl));
    // The six small styles sit in two rows of three. A style missing from these lists gets no
    // card.
    const QList<QList<SmallIndicatorStyle>> rows { { SmallIndicatorStyle::a, SmallIndicatorStyle::b,
                                                       SmallIndicatorStyle::c },
        { SmallIndicatorStyle::d, SmallIndicatorStyle::e, SmallIndicatorStyle::f } };
    for (const auto &styles : rows) {
        auto *row = new QHBoxLayout;
        row->setSpacing(static_cast<int>(Theme::Spacing::xl));
        // Stretches on both sides centre each row of fixed-size cards.
        row->addStretch(1);
        for (const SmallIndicatorStyle style : styles) {
            row->addWidget(new SmallIndicatorPreviewCard(
                style, style == m_smallStyle, [this, style]() { selectSmallStyle(style); }, section));
        }
        row->addStretch(1);
        column->addLayout(row);
    }
    return section;
}

QWidget *AppearanceView::makeNoIndicatorNotice()
{
    auto *section = new QWidget;
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, static_cast<int>(Theme::Spacing::xl), 0, 0);
    column->setSpacing(static_cast<int>(Theme::Spacing::md));
    // These 40 pixels come on top of the xl top margin and push the notice further below the
    // selector.
    column->addSpacing(40);
    auto *symbol = PageStyle::symbol(QStringLiteral("eye.slash"), 32, section);
    symbol->setObjectName(QStringLiteral("noIndicatorSymbol"));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *title = PageStyle::label(
        QStringLiteral("No visual indicator"), Theme::Typography::systemFont(15, QFont::Medium), false, section);
    title->setObjectName(QStringLiteral("noIndicatorTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto *detail = PageStyle::label(QStringLiteral("Recording will still work, but no floating indicator will appear."),
        Theme::Typography::systemFont(13), true, section);
    detail->setObjectName(QStringLiteral("noIndicatorDetail"));
    detail->setAlignment(Qt::AlignHCenter);
    detail->setWordWrap(true);
    // A centred item gets no height-for-width from the layout: give the wrapped lines their room.
    detail->setFixedWidth(300);
    // The height is measured at the fixed width, so the two numbers must stay equal.
    detail->setFixedHeight(detail->heightForWidth(300));
    column->addWidget(detail, 0, Qt::AlignHCenter);
    return section;
}
