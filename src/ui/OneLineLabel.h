#pragma once

#include <QWidget>

// Plain text kept on one line: what does not fit ends in an ellipsis, and the
// label never asks for more width than it is given.
class OneLineLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit OneLineLabel(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setAlignment(Qt::Alignment alignment);
    // What is drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};
