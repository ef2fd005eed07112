#pragma once

#include "pages/appearance/FrozenReplica.h"

#include <vector>

// Still pictures of the six compact styles with the time fixed at "0:05". They
// carry their own sizes, a little smaller in places than the live views, so six
// fit on the page's small tiles.

// Style a: a capsule with a red dot and the time.
class FrozenPillIndicator final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenPillIndicator(QWidget *parent = nullptr);

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style b: a disk with five bars; no text.
class FrozenDotIndicator final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenDotIndicator(QWidget *parent = nullptr);
    static const std::vector<double> &barHeights();

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style c: a rounded card with eight bars and the time.
class FrozenBarIndicator final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenBarIndicator(QWidget *parent = nullptr);
    static const std::vector<double> &barHeights();

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style d: a capsule with the microphone and the time, outlined in gray.
class FrozenBadgeIndicator final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenBadgeIndicator(QWidget *parent = nullptr);

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style e: the time on a disk inside a ring that fades in clockwise from the top.
class FrozenRingIndicator final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenRingIndicator(QWidget *parent = nullptr);

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};

// Style f: a glowing red dot inside a faint ring; no text.
class FrozenRadarIndicator final : public FrozenReplica
{
    Q_OBJECT
public:
    explicit FrozenRadarIndicator(QWidget *parent = nullptr);

protected:
    void paintReplica(QPainter &painter, const QRectF &frame) const override;
};
