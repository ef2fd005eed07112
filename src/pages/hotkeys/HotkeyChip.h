#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A key combination (or a prompt) on a small rounded background.
class HotkeyChip final : public QWidget
{
    Q_OBJECT
public:
    explicit HotkeyChip(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor textColour() const { return m_textColour; }
    QColor background() const { return m_background; }
    void setLook(const QString &text, const QColor &textColour, const QColor &background);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_textColour;
    QColor m_background;
};
