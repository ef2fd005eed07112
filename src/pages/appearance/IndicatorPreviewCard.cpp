/*
 * Implements a clickable card for one indicator style: a button that takes a FrozenReplica into a
 * tile, puts the style's title under it and sizes itself around both. The selected look is fixed
 * at construction. An unselected card gets a half-opacity effect and a thin gray border, and a
 * selected one gets the accent border. A click only calls the supplied callback, leaving the owner
 * to build new cards with new states. An accessibility interface presents each card as a radio
 * button whose checked state follows isSelected.
 */
#include "pages/appearance/IndicatorPreviewCard.h"

#include "indicator/IndicatorPieces.h"
#include "pages/appearance/FrozenReplica.h"
#include "ui/Accessibility.h"
#include "ui/PageStyle.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace {

// A card reads as one choice of a group: a radio button named by its style, checked when chosen.
class PreviewCardAccessible final : public QAccessibleWidget
{
public:
    explicit PreviewCardAccessible(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::RadioButton)
    {
    }

    IndicatorPreviewCard *card() const { return static_cast<IndicatorPreviewCard *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // An explicit accessible name wins, and the title is only the fallback.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return card()->title();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = card()->isSelected();
        // pressed mirrors the button's down state while a mouse or key holds it.
        state.pressed = card()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // The press action is offered only while the card is enabled, and doAction checks enabled
        // again before clicking.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction()) {
            if (widget()->isEnabled())
                card()->click();
        } else {
            QAccessibleWidget::doAction(name);
        }
    }
};

} // namespace

IndicatorPreviewCard::IndicatorPreviewCard(FrozenReplica *replica, const QString &title, const Look &look,
    bool isSelected, std::function<void()> onSelect, QWidget *parent)
    : QAbstractButton(parent)
    , m_look(look)
    , m_isSelected(isSelected)
    , m_onSelect(std::move(onSelect))
    , m_replica(replica)
{
    setCursor(Qt::PointingHandCursor);
    // With TabFocus only, a mouse click does not move focus to the card, so a focused card is one
    // reached from the keyboard.
    setFocusPolicy(Qt::TabFocus);
    setText(title);
    setAccessibleName(title);
    // The selected look comes from m_isSelected, not from QAbstractButton's checked state.
    setCheckable(false);
    Accessibility::registerInterface("IndicatorPreviewCard",
        [](QWidget *widget) -> QAccessibleInterface * { return new PreviewCardAccessible(widget); });

    // The card becomes the replica's parent and so deletes it. The replica is centred in the tile
    // by its size hint, with the corner rounded to whole pixels.
    m_replica->setParent(this);
    const QRectF tile = tileRect();
    const QSize replicaSize = m_replica->sizeHint();
    m_replica->move(
        qRound(tile.center().x() - replicaSize.width() / 2.0), qRound(tile.center().y() - replicaSize.height() / 2.0));

    // The title as the style's name stands, not a translated text.
    m_title = PageStyle::label(title, Theme::Typography::systemFont(look.titleSize, QFont::Medium), false, this);
    m_title->setObjectName(QStringLiteral("cardTitle"));
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int titleHeight = static_cast<int>(std::ceil(QFontMetricsF(m_title->font()).height()));
    // The title starts sm below the tile, rounded up. The card's height is that top plus one title
    // line plus the bottom margin.
    const int titleTop = static_cast<int>(std::ceil(tile.bottom() + Theme::Spacing::sm));
    m_title->setGeometry(margin, titleTop, static_cast<int>(look.tileWidth), titleHeight);
    setFixedSize(static_cast<int>(look.tileWidth) + 2 * margin, titleTop + titleHeight + margin);

    if (!m_isSelected) {
        // The whole card, picture and title alike, fades as one layer.
        auto *fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.5);
        setGraphicsEffect(fade);
    }
    // The callback may be empty, in which case a click does nothing beyond the button's own
    // signals.
    connect(this, &QAbstractButton::clicked, this, [this]() {
        if (m_onSelect)
            m_onSelect();
    });
}

QString IndicatorPreviewCard::title() const
{
    return m_title->text();
}

QRectF IndicatorPreviewCard::tileRect() const
{
    return QRectF(margin, margin, m_look.tileWidth, m_look.tileHeight);
}

void IndicatorPreviewCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect();
    const QPainterPath shape = PaintKit::continuousRoundedRect(tile, m_look.cornerRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(IndicatorPieces::ultraThinMaterial());
    painter.drawPath(shape);
    // While the card is pressed, a translucent layer goes over the filled tile before the border
    // is drawn.
    if (isDown()) {
        painter.setBrush(Theme::Colors::quaternaryLabel());
        painter.drawPath(shape);
    }
    // The chosen card gets a 2.5-wide accent border; the others get a 1.0-wide gray at 30%.
    QPen border = m_isSelected ? QPen(PageStyle::accentColour(), 2.5)
                               : QPen(PaintKit::withOpacity(Theme::Colors::secondaryLabel(), 0.3), 1.0);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    // The focus ring sits 2.5 outside the tile, with the corner radius grown by the same 2.5 so
    // its curve stays parallel to the border.
    if (hasFocus())
        Accessibility::drawFocusRing(
            painter, PaintKit::continuousRoundedRect(tile.adjusted(-2.5, -2.5, 2.5, 2.5), m_look.cornerRadius + 2.5));
}
