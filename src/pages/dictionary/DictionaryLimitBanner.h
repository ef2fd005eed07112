#pragma once

#include <QWidget>

class QLabel;

// Warns that the vocabulary prompt sent with every request is close to its
// size limit (orange) or past it (red); takes no space otherwise.
class DictionaryLimitBanner final : public QWidget
{
    Q_OBJECT

public:
    enum class State { hidden, approaching, exceeded };

    static constexpr int warningThreshold = 750;

    explicit DictionaryLimitBanner(QWidget *parent = nullptr);

    void setSizes(int currentSize, int maxSize);
    int currentSize() const { return m_currentSize; }
    State state() const { return stateFor(m_currentSize, m_maxSize); }
    QString title() const;
    QString detail() const;

    static State stateFor(int currentSize, int maxSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_currentSize = 0;
    int m_maxSize = 800;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_detail = nullptr;
};
