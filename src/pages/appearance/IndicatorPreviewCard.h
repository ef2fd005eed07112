#pragma once

#include <QAbstractButton>

#include <functional>

class FrozenReplica;
class QLabel;

// A style offered on the Appearance page: a still picture of the style on a
// frosted tile with the style's name below it. The page says whether it is the
// chosen style (accent border, full opacity; else a thin gray border at half
// opacity) and what a click does; the card never changes its own selection, and
// every click runs `onSelect` once, also on the chosen card.
class IndicatorPreviewCard : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        double tileWidth;
        double tileHeight;
        double cornerRadius;
        double titleSize;
    };
    // Room around the tile, so the picture's shadow is not cut where it reaches past the tile.
    static constexpr int margin = 4;

    bool isSelected() const { return m_isSelected; }
    QString title() const;
    FrozenReplica *replica() const { return m_replica; }
    // Where the tile lies in the card.
    QRectF tileRect() const;
    // The opacity the whole card is drawn at.
    double drawnOpacity() const { return m_isSelected ? 1.0 : 0.5; }

protected:
    IndicatorPreviewCard(FrozenReplica *replica, const QString &title, const Look &look, bool isSelected,
        std::function<void()> onSelect, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look;
    bool m_isSelected;
    std::function<void()> m_onSelect;
    FrozenReplica *m_replica;
    QLabel *m_title;
};
