#pragma once

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// The frame the main window's banners share: a white symbol, a title over a
// message, and the banner's control at the trailing edge, on a coloured band
// as wide as the detail column. The texts are plain text.
class BannerFrame : public QWidget
{
    Q_OBJECT
public:
    struct Content
    {
        QString symbol;
        double symbolSize = 18;
        QString title;
        QString message;
        QColor background;
        int verticalPadding = 12;
    };

    BannerFrame(const Content &content, QWidget *parent = nullptr);

    QString title() const;
    QString message() const;
    void setMessage(const QString &message);

    // A "bordered prominent" button on a banner: white, with orange text, small.
    static QPushButton *prominentButton(const QString &caption, QWidget *parent);

protected:
    // Places the banner's control at the trailing edge.
    void setControl(QWidget *control);
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_background;
    QHBoxLayout *m_row = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
};
