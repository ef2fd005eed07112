#pragma once

#include "history/TranscriptionStats.h"

#include <QPointer>
#include <QWidget>

class QLabel;

// One figure of the statistics strip: a symbol, the value and its unit. While
// the pointer rests on it, a bubble below it says what the figure means.
class StatItem final : public QWidget
{
    Q_OBJECT

public:
    StatItem(const QString &emoji, const QString &tooltip, QWidget *parent = nullptr);
    ~StatItem() override;

    void setValue(const QString &value, const QString &label);
    QString emoji() const;
    QString value() const;
    QString label() const;
    QString tooltip() const { return m_tooltip; }
    bool isHovered() const { return m_isHovered; }
    // The bubble on screen, or null.
    QWidget *bubble() const { return m_bubble; }
    void setHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_tooltip;
    QLabel *m_emoji;
    QLabel *m_value;
    QLabel *m_label;
    bool m_isHovered = false;
    QPointer<QWidget> m_bubble;
};

// The strip at the top of the Home page: the words dictated so far, the
// average speaking rate and the time saved against typing at 35 words per
// minute, spread evenly over the width inside a thin outline.
class StatsView final : public QWidget
{
    Q_OBJECT

public:
    explicit StatsView(QWidget *parent = nullptr);

    void setStats(const TranscriptionStats &stats);
    const TranscriptionStats &stats() const { return m_stats; }
    StatItem *wordsItem() const { return m_words; }
    StatItem *speedItem() const { return m_speed; }
    StatItem *timeSavedItem() const { return m_timeSaved; }

    // The words figure: decimal with the locale's grouping separators.
    static QString wordsText(qint64 words);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TranscriptionStats m_stats;
    StatItem *m_words;
    StatItem *m_speed;
    StatItem *m_timeSaved;
};
