#pragma once

#include "dictionary/DictionarySyncStatus.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

// The header's sync status while sync is on: a dot with "Synced", "Syncing..."
// or, when the store reports that sync stopped on an error, a red dot with
// "Sync failed" and the error as its tooltip; beside it the refresh button,
// whose arrows turn while a refresh from this page runs.
class DictionarySyncStatusGroup final : public QWidget
{
    Q_OBJECT

public:
    explicit DictionarySyncStatusGroup(QWidget *parent = nullptr);

    void setState(bool isSyncing, const DictionarySyncStatus &status);
    QString statusText() const;
    bool showsFailure() const { return m_failed; }

Q_SIGNALS:
    void refreshRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawRefreshButton();

    QWidget *m_dot = nullptr;
    QLabel *m_text = nullptr;
    QToolButton *m_refresh = nullptr;
    QTimer m_spin;
    double m_angle = 0;
    bool m_syncing = false;
    bool m_failed = false;
    bool m_refreshHovered = false;
};
