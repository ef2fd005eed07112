#pragma once

#include <QWidget>

class QPushButton;

// The idle section while no recent result exists: an invitation to drop a file,
// with a button that opens the file chooser. Drawn highlighted while a usable
// drag hovers over the page.
class DropZoneSection final : public QWidget
{
    Q_OBJECT

public:
    explicit DropZoneSection(QWidget *parent = nullptr);

    void setTargeted(bool targeted);
    bool isTargeted() const { return m_targeted; }

Q_SIGNALS:
    void chooseFileRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_targeted = false;
};
