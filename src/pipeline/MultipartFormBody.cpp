/*
 * Builds a multipart/form-data body by appending lines, each ending in CR LF, to one byte buffer.
 * Each addField or addFile call writes a boundary line, the part's headers, a blank line and the
 * value. finish returns a copy of that buffer with the closing boundary line added and leaves the
 * buffer as it was, so it can be called more than once, and parts added afterwards appear in the
 * next result.
 */
#include "pipeline/MultipartFormBody.h"

#include "platform/JsonCoding.h"

#include <QUuid>

MultipartFormBody::MultipartFormBody(QString boundary)
    : m_boundary(std::move(boundary))
{
}

QString MultipartFormBody::newBoundary()
{
    // The boundary is fresh on every call, so two bodies built at once never share one.
    return QStringLiteral("Boundary-") + Json::uuidString(QUuid::createUuid());
}

QString MultipartFormBody::safeFileName(const QString &fileName)
{
    QString safe = fileName;
    // The characters are dropped, not escaped: a name given as a"b.m4a is written as ab.m4a.
    safe.remove(QLatin1Char('"'));
    safe.remove(QLatin1Char('\r'));
    safe.remove(QLatin1Char('\n'));
    return safe;
}

QByteArray MultipartFormBody::contentType() const
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + m_boundary.toUtf8();
}

void MultipartFormBody::addLine(const QByteArray &line)
{
    m_body.append(line);
    m_body.append("\r\n", 2);
}

void MultipartFormBody::addField(const QString &name, const QString &value)
{
    addLine(QByteArrayLiteral("--") + m_boundary.toUtf8());
    addLine(QByteArrayLiteral("Content-Disposition: form-data; name=\"") + name.toUtf8() + '"');
    addLine(QByteArray());
    addLine(value.toUtf8());
}

void MultipartFormBody::addFile(
    const QString &name, const QString &fileName, const QString &contentType, const QByteArray &data)
{
    addLine(QByteArrayLiteral("--") + m_boundary.toUtf8());
    addLine(QByteArrayLiteral("Content-Disposition: form-data; name=\"") + name.toUtf8()
        + QByteArrayLiteral("\"; filename=\"") + safeFileName(fileName).toUtf8() + '"');
    addLine(QByteArrayLiteral("Content-Type: ") + contentType.toUtf8());
    addLine(QByteArray());
    addLine(data);
}

QByteArray MultipartFormBody::finish(ClosingLine closing) const
{
    // The last part's value already ends with CR LF, so the closing line follows it directly.
    QByteArray body = m_body + QByteArrayLiteral("--") + m_boundary.toUtf8() + QByteArrayLiteral("--");
    if (closing == ClosingLine::withLineBreak)
        body.append("\r\n", 2);
    return body;
}
