/*
 * Gives what() and localizedDescription() the same text, built from the message and code it keeps
 * beside any stored record.
 */
#include "platform/CloudError.h"

CloudError::CloudError(int code, const QString &message, std::optional<CloudRecord> serverRecord)
    : std::runtime_error(QStringLiteral("%1 (code %2)").arg(message).arg(code).toStdString())
    , m_code(code)
    , m_message(message)
    , m_serverRecord(std::move(serverRecord))
{
}

QString CloudError::localizedDescription() const
{
    return QStringLiteral("%1 (code %2)").arg(m_message).arg(m_code);
}
