#pragma once

#include <QFont>
#include <QList>
#include <QMargins>
#include <QWidget>

class QPushButton;

// A capsule of segments drawn by the page itself: the chosen segment in white
// on the accent colour, the others in the secondary colour on clear. Used by
// the list's type filter and the add form's kind picker.
class CapsuleSegments final : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        QString title;
        QString objectName;
    };

    // `inset`: the padding around the segments; `segmentPadding`: each title's padding.
    CapsuleSegments(const QList<Segment> &segments, const QFont &font, int inset, QMargins segmentPadding,
        QWidget *parent = nullptr);

    int selected() const { return m_selected; }
    void setSelected(int index);
    QPushButton *segment(int index) const { return m_buttons.value(index); }

Q_SIGNALS:
    // The user picked a segment other than the selected one (pointer, keyboard or screen reader).
    void pressed(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QList<QPushButton *> m_buttons;
    QMargins m_segmentPadding;
    int m_selected = 0;
};
