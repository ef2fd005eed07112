/*
 * Shows the six compact indicator styles in one row for design previews, each view above a letter
 * from A to F, on a dark rounded strip. The constructor builds the views and their labels into one
 * horizontal layout. paintEvent paints only the strip behind them. The views draw themselves.
 */
#include "indicator/UnifiedIndicatorShowcase.h"

#include "indicator/AudioLevelMonitor.h"
#include "indicator/CompactIndicatorView.h"
#include "ui/PaintKit.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

UnifiedIndicatorShowcase::UnifiedIndicatorShowcase(
    RecordingStateManager &recordingState, AudioLevelMonitor &monitor, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("unifiedIndicatorShowcase"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The six views are in the same order as the six letters below, so index i pairs a view with
    // its letter; adding a view without a letter would index past the end of `letters`.
    m_cells = { new UnifiedIndicatorPill(recordingState), new UnifiedIndicatorWaveformDot(recordingState, monitor),
        new UnifiedIndicatorWaveformBar(recordingState, monitor), new UnifiedIndicatorMicBadge(recordingState),
        new UnifiedIndicatorRingTimer(recordingState), new UnifiedIndicatorRadar(recordingState) };
    const QStringList letters { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
        QStringLiteral("E"), QStringLiteral("F") };

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(30);
    // Each cell is a vertical layout with the view on top and its letter beneath, both centred;
    // the 30-pixel spacing separates the cells.
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(6);
        // As in the small panel, the compact views take no input.
        m_cells[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
        cell->addWidget(m_cells[i], 0, Qt::AlignHCenter);
        auto *letter = new QLabel(letters[i], this);
        letter->setObjectName(QStringLiteral("showcaseLetter"));
        letter->setTextFormat(Qt::PlainText);
        letter->setFont(Theme::Typography::systemFont(10, QFont::Medium));
        QPalette palette = letter->palette();
        // The letters are white at 60% opacity, so they read as secondary to the views.
        palette.setColor(QPalette::WindowText, PaintKit::withOpacity(Qt::white, 0.6));
        letter->setPalette(palette);
        cell->addWidget(letter, 0, Qt::AlignHCenter);
        row->addLayout(cell);
    }
}

void UnifiedIndicatorShowcase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The strip is black at 85% opacity: qRound(0.85 × 255) = qRound(216.75) = 217 alpha. Because
    // the widget has a translucent background, the area outside the 16-pixel rounded corners stays
    // see-through.
    painter.setBrush(QColor(0, 0, 0, qRound(0.85 * 255)));
    painter.drawPath(PaintKit::continuousRoundedRect(QRectF(rect()), 16));
}
