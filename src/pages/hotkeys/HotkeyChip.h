#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// A key combination (or a prompt) on a small rounded background. When its
// owner makes it operable it takes the keyboard focus, and Space or Return
// asks for a new combination (`activated`), as the Edit button does for the
// pointer. Screen readers meet a hot-key field named by its caption (the
// function it belongs to); its text, description and value are the text it
// shows.
class HotkeyChip final : public QWidget
{
    Q_OBJECT
public:
    explicit HotkeyChip(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QColor textColour() const { return m_textColour; }
    QColor background() const { return m_background; }
    void setLook(const QString &text, const QColor &textColour, const QColor &background);

    // The name a screen reader gives the chip; its text when none.
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool isOperable() const { return m_operable; }
    void setOperable(bool operable);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void activated();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateName();

    QString m_text;
    QString m_caption;
    QColor m_textColour;
    QColor m_background;
    bool m_operable = false;
};
