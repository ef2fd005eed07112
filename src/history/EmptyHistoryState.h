#pragma once

#include <QWidget>

class QLabel;

// What a list of dictations shows when it has nothing to list: a symbol, a
// title and a line of description, centred in the space it is given.
class EmptyHistoryState final : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyHistoryState(QWidget *parent = nullptr);

    void present(const QString &iconName, const QString &title, const QString &description);
    QString iconName() const { return m_iconName; }
    QString title() const;
    QString description() const;

private:
    QString m_iconName;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_description;
};
