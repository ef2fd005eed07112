#include "platform/linux/JsonFileUserDefaults.h"

#include "platform/DurableFiles.h"
#include "platform/SystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// `values` with `key` set to `value`, or without `key` when `value` is
// undefined, built afresh: Qt's JSON object keeps the bytes of a string it
// replaces, so a copy changed in place would carry every earlier value along
// (the whole dictionary at each of its writes), and each write would copy
// more than the one before.
QJsonObject withValue(const QJsonObject &values, const QString &key, const QJsonValue &value)
{
    QJsonObject next;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.key() != key)
            next.insert(it.key(), it.value());
    }
    if (!value.isUndefined())
        next.insert(key, value);
    return next;
}

} // namespace

JsonFileUserDefaults::JsonFileUserDefaults(QString filePath)
    : m_filePath(std::move(filePath))
{
    load();
}

void JsonFileUserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_readOnly = true;
        SystemLog::write(QStringLiteral("🔴 [Defaults] Cannot read %1 (%2); settings changes will not be saved this run")
                             .arg(m_filePath, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        m_values = document.object();
        return;
    }

    const QString aside = m_filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A link (a dotfiles layout) stays where it is, so that the next save
    // still goes through it to the file it names: its text is copied aside
    // instead, beside the link, where a plain file's would be, so the program
    // writes nothing but the settings file itself into the folder the link
    // leads to.
    const QFileInfo info(m_filePath);
    if (info.isSymLink()) {
        QString failure;
        if (!QFileInfo::exists(aside)
            && DurableFiles::saveFile(aside, bytes, DurableFiles::Access::ownerOnly, &failure)) {
            SystemLog::write(QStringLiteral("🟡 [Defaults] %1 (a link to %2) is not a JSON object (%3); kept a copy "
                                            "of it as %4 and started afresh; the next save writes through the link")
                                 .arg(m_filePath, info.canonicalFilePath(), error.errorString(), aside));
            return;
        }
        m_readOnly = true;
        SystemLog::write(QStringLiteral("🔴 [Defaults] %1 (a link to %2) is not a JSON object and could not be copied "
                                        "aside (%3); settings changes will not be saved this run")
                             .arg(m_filePath, info.canonicalFilePath(),
                                 failure.isEmpty() ? QStringLiteral("%1 exists").arg(aside) : failure));
        return;
    }
    if (QFile::rename(m_filePath, aside)) {
        SystemLog::write(
            QStringLiteral("🟡 [Defaults] %1 is not a JSON object (%2); kept it as %3 and started afresh")
                .arg(m_filePath, error.errorString(), aside));
    } else {
        m_readOnly = true;
        SystemLog::write(QStringLiteral("🔴 [Defaults] %1 is not a JSON object and could not be moved aside; "
                                        "settings changes will not be saved this run")
                             .arg(m_filePath));
    }
}

bool JsonFileUserDefaults::isReadOnly() const
{
    std::lock_guard lock(m_mutex);
    return m_readOnly;
}

QJsonValue JsonFileUserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

bool JsonFileUserDefaults::setValue(const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        return removeValue(key);
    std::lock_guard lock(m_mutex);
    QJsonObject next = withValue(m_values, key, value);
    if (!writeLocked(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool JsonFileUserDefaults::removeValue(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (!m_values.contains(key))
        return true;
    QJsonObject next = withValue(m_values, key, QJsonValue(QJsonValue::Undefined));
    if (!writeLocked(next))
        return false;
    m_values = std::move(next);
    return true;
}

bool JsonFileUserDefaults::writeLocked(const QJsonObject &object)
{
    if (m_readOnly)
        return false;
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        SystemLog::write(QStringLiteral("🔴 [Defaults] Cannot create %1").arg(info.absolutePath()));
        return false;
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // The store may hold personal data: readable by the user only.
    QString failure;
    if (!DurableFiles::saveFile(m_filePath, bytes, DurableFiles::Access::ownerOnly, &failure)) {
        SystemLog::write(QStringLiteral("🔴 [Defaults] Cannot write %1: %2").arg(m_filePath, failure));
        return false;
    }
    return true;
}
