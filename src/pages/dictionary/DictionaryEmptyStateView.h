#pragma once

#include <QWidget>

#include <functional>

// What the Dictionary page shows when there is nothing to list: a note that
// points to the add form, and a button to import a dictionary file.
class DictionaryEmptyStateView final : public QWidget
{
    Q_OBJECT

public:
    explicit DictionaryEmptyStateView(std::function<void()> onImport, QWidget *parent = nullptr);
};
