#pragma once

#include <QString>

#include <stdexcept>

// The dictionary store's error: domain "DictionaryService", code 1 for text
// that is not a dictionary in the stored JSON form, code 2 for a change the
// settings file refused to store (the dictionary stays as it was).
class DictionaryServiceError : public std::runtime_error
{
public:
    enum Code {
        invalidJSONFormat = 1,
        notSaved = 2,
    };

    explicit DictionaryServiceError(Code code);

    static QString domain() { return QStringLiteral("DictionaryService"); }
    Code code() const { return m_code; }
    QString localizedDescription() const;

private:
    Code m_code;
};
