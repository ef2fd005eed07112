#pragma once

#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class JsonFileUserDefaults;
class UserDefaults;

// The settings store the program uses, a JSON file in a folder of its own,
// installed for the life of the object in place of the test's defaults; it
// starts with `values` (the test's own, so that its settings stay in force).
// refuseWrites() puts a folder where the file is, so that every atomic rename
// fails as on a full or read-only disk (the tests run as root, which
// permissions do not stop); what the file held is back in place once it takes
// writes again.
class SettingsFileScope final
{
public:
    explicit SettingsFileScope(const QJsonObject &values = {});
    ~SettingsFileScope();
    SettingsFileScope(const SettingsFileScope &) = delete;
    SettingsFileScope &operator=(const SettingsFileScope &) = delete;

    JsonFileUserDefaults &defaults() { return *m_defaults; }
    QString filePath() const { return m_path; }
    // True once the file refuses (or takes again) every write.
    bool refuseWrites(bool refuse);
    // From now on the file refuses just the writes `refuse` picks by the key
    // and the value about to be written (Undefined for a removal), as a disk
    // that fills up at that moment would; the others go through. An empty
    // filter lets every write through again.
    using WriteFilter = std::function<bool(const QString &key, const QJsonValue &value)>;
    void refuseWritesWhen(WriteFilter refuse);

private:
    class FilteredWrites;

    QTemporaryDir m_folder;
    QString m_path;
    std::shared_ptr<JsonFileUserDefaults> m_defaults;
    std::shared_ptr<UserDefaults> m_previous;
};
