#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The import sheet's drop zone: a dashed rounded outline that turns to the
// accent colour while a file hovers over it, with a "Browse..." button.
class ImportDropZone final : public QWidget
{
    Q_OBJECT

public:
    explicit ImportDropZone(QWidget *parent = nullptr);

    void setTargeted(bool targeted);
    bool isTargeted() const { return m_targeted; }
    QPushButton *browseButton() const { return m_browse; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_targeted = false;
    QLabel *m_symbol = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_browse = nullptr;
};
