#include "support/SettingsFileScope.h"

#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

// The real file behind it, made to refuse for the picked writes only: what
// the program reads back is what the file itself kept.
class SettingsFileScope::FilteredWrites final : public UserDefaults
{
public:
    FilteredWrites(SettingsFileScope &scope, WriteFilter refuse)
        : m_scope(scope)
        , m_refuse(std::move(refuse))
    {
    }

    QJsonValue value(const QString &key) const override { return m_scope.m_defaults->value(key); }
    bool setValue(const QString &key, const QJsonValue &value) override
    {
        return write(key, value, [&]() { return m_scope.m_defaults->setValue(key, value); });
    }
    bool removeValue(const QString &key) override
    {
        return write(key, QJsonValue(QJsonValue::Undefined), [&]() { return m_scope.m_defaults->removeValue(key); });
    }

private:
    bool write(const QString &key, const QJsonValue &value, const std::function<bool()> &write)
    {
        std::lock_guard lock(m_mutex);
        if (!m_refuse(key, value))
            return write();
        if (!m_scope.refuseWrites(true))
            qFatal("the settings file cannot be made to refuse a write");
        const bool written = write();
        m_scope.refuseWrites(false);
        return written;
    }

    SettingsFileScope &m_scope;
    const WriteFilter m_refuse;
    std::mutex m_mutex;
};

SettingsFileScope::SettingsFileScope(const QJsonObject &values)
    : m_path(m_folder.filePath(QStringLiteral("dev.elbrusk.zembra/defaults.json")))
    , m_defaults(std::make_shared<JsonFileUserDefaults>(m_path))
    , m_previous(Platform::userDefaultsPtr())
{
    for (auto it = values.begin(); it != values.end(); ++it)
        m_defaults->setValue(it.key(), it.value());
    Platform::setUserDefaults(m_defaults);
}

SettingsFileScope::~SettingsFileScope()
{
    Platform::setUserDefaults(m_previous);
}

bool SettingsFileScope::refuseWrites(bool refuse)
{
    // What the file held stays aside meanwhile and comes back after, as on a
    // full disk, where a next start still reads the last write that went through.
    const QString held = m_path + QStringLiteral(".held");
    if (refuse) {
        if (QFileInfo(m_path).isFile() && !QFile::rename(m_path, held))
            return false;
        return QDir().mkpath(m_path);
    }
    if (!QDir(m_path).removeRecursively() || QFileInfo::exists(m_path))
        return false;
    return !QFileInfo::exists(held) || QFile::rename(held, m_path);
}

void SettingsFileScope::refuseWritesWhen(WriteFilter refuse)
{
    if (refuse)
        Platform::setUserDefaults(std::make_shared<FilteredWrites>(*this, std::move(refuse)));
    else
        Platform::setUserDefaults(m_defaults);
}
