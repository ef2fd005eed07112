#pragma once

#include "pages/appearance/FrozenReplica.h"

#include <vector>

// Still pictures of the three large styles' cards with sample content ("0:05",
// "Recording...", "App name"): the live card's size, corner, text and bar
// counts, a soft shadow and a red outline, without glow, buttons or hint.

// Style "original": the microphone, the caption and the time on a 245 × 68 card.
class FrozenOriginalModal final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenOriginalModal(QWidget *parent = nullptr);

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style "spectrum": 34 bars over the caption and the time on a 200 × 80 card.
class FrozenSpectrumModal final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenSpectrumModal(QWidget *parent = nullptr);
    // The bars' fixed heights: the live style's centre weighting at half level,
    // highest in the middle (built once).
    static const std::vector<double> &barHeights();

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style "minimal": 28 bars and the time on a 240 × 56 card.
class FrozenMinimalModal final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenMinimalModal(QWidget *parent = nullptr);
    static const std::vector<double> &barHeights();

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};
