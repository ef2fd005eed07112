/*
 * Gives each dictionary store error its user-facing text, which serves both as the exception's
 * what() string and as its localized description.
 */
#include "dictionary/DictionaryServiceError.h"

namespace {

QString describe(DictionaryServiceError::Code code)
{
    switch (code) {
    case DictionaryServiceError::invalidJSONFormat:
        break;
    case DictionaryServiceError::notSaved:
        return QStringLiteral("The dictionary could not be saved — the settings file could not be written");
    }
    // Reached for invalidJSONFormat and for any value outside the enum.
    return QStringLiteral("Invalid JSON format");
}

} // namespace

DictionaryServiceError::DictionaryServiceError(Code code)
    : std::runtime_error(describe(code).toStdString())
    , m_code(code)
{
}

QString DictionaryServiceError::localizedDescription() const
{
    return describe(m_code);
}
