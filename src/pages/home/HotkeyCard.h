#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QStringList>

// A card of the Home page that names the key combinations of one action
// (record, paste last), each as a chip. Clicking it only logs its line.
class HotkeyCard final : public QAbstractButton
{
    Q_OBJECT

public:
    HotkeyCard(const QString &icon, const QString &title, const QColor &color, const QString &tapLogLine,
        QWidget *parent = nullptr);

    void setShortcuts(const QStringList &shortcuts);
    QStringList shortcuts() const { return m_shortcuts; }
    QString title() const { return m_title; }
    QString iconName() const { return m_icon; }
    bool isHovered() const { return m_isHovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double chipHeight() const;

    QString m_icon;
    QString m_title;
    QColor m_color;
    QStringList m_shortcuts;
    bool m_isHovered = false;
};
