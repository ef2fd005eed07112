#include "support/SettingsFileScope.h"

#include "platform/Platform.h"
#include "platform/linux/JsonFileUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    if (refuse) {
        QFile::remove(m_path);
        return QDir().mkpath(m_path);
    }
    return QDir(m_path).removeRecursively() && !QFileInfo::exists(m_path);
}
