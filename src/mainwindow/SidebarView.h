#pragma once

#include "mainwindow/NavigationRoute.h"

#include <QWidget>

#include <optional>

class QLabel;
class QListWidget;
class QListWidgetItem;

// The leading column of the main window: the product's header, one row per
// page (Settings set apart by an empty gap) and the version. It holds no
// state beyond the selection it mirrors: picking a row announces the row's
// route; the root view decides and sets the selection back. Main thread only.
class SidebarView final : public QWidget
{
    Q_OBJECT
public:
    struct Row
    {
        NavigationRoute route;
        QString symbol;
        QString title;
    };

    // The rows in list order (the gap sits between Appearance and Settings).
    static const QList<Row> &rows();
    // "1.0" when the application declares no version.
    static QString versionText();

    explicit SidebarView(QWidget *parent = nullptr);
    ~SidebarView() override;

    std::optional<NavigationRoute> selection() const { return m_selection; }
    // Mirrors a selection made elsewhere; announces nothing.
    void setSelection(std::optional<NavigationRoute> route);

    // The list, and the item of `route` (for tests that click a row like a user).
    QListWidget *list() const { return m_list; }
    QListWidgetItem *itemFor(NavigationRoute route) const;
    // The gap above Settings, in the list's viewport.
    QRect gapRect() const;

Q_SIGNALS:
    // The user picked the row of `route`.
    void selectionPicked(NavigationRoute route);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void pick(QListWidgetItem *item);

    QListWidget *m_list = nullptr;
    QLabel *m_icon = nullptr;
    std::optional<NavigationRoute> m_selection;
    bool m_mirroring = false;
};
