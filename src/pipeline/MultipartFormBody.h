#pragma once

#include <QByteArray>
#include <QString>

// A multipart/form-data body built byte for byte: every line ends with CR LF,
// text fields carry no content type, the file part carries the one given, and
// the body ends with the closing line "--" + boundary + "--" (followed by CR LF
// only where the receiving endpoint expects it):
//
//   --B CRLF  Content-Disposition: form-data; name="model" CRLF  CRLF  value CRLF
//   --B CRLF  Content-Disposition: form-data; name="file"; filename="a.m4a" CRLF
//   Content-Type: audio/m4a CRLF  CRLF  <bytes> CRLF
//   --B--
//
// A file name is written without `"`, CR and LF, so it cannot end its quoted
// string or the header line early.
class MultipartFormBody final
{
public:
    explicit MultipartFormBody(QString boundary);

    // "Boundary-" + a new random UUID in upper case.
    static QString newBoundary();
    static QString safeFileName(const QString &fileName);

    QString boundary() const { return m_boundary; }
    QByteArray contentType() const; // multipart/form-data; boundary=…

    void addField(const QString &name, const QString &value);
    void addFile(const QString &name, const QString &fileName, const QString &contentType, const QByteArray &data);
    enum class ClosingLine { bare, withLineBreak };

    // The whole body with its closing line.
    QByteArray finish(ClosingLine closing = ClosingLine::bare) const;

private:
    void addLine(const QByteArray &line);

    QString m_boundary;
    QByteArray m_body;
};
