/*
 * Loads the style passages once from a JSON resource whose rows each hold a code and a passage,
 * keeping the codes in file order and a code-to-passage lookup; every accessor reads that one
 * table.
 */
#include "dictionary/WhisperStylePrompts.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct PassageTable
{
    QStringList codes;
    QHash<QString, QString> passages;
};

PassageTable loadTable()
{
    PassageTable table;
    QFile file(QStringLiteral(":/dictionary/WhisperStylePrompts.json"));
    // A missing resource ends the program. Malformed JSON yields an empty array, leaving no codes
    // and only empty passages. For a repeated code, the lookup keeps the later passage.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The style passages are missing from the program's resources");
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
    table.passages.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        const QString code = row[QLatin1String("code")].toString();
        table.codes.append(code);
        table.passages.insert(code, row[QLatin1String("passage")].toString());
    }
    return table;
}

// A function-local static: built once, safe against concurrent first use.
const PassageTable &table()
{
    static const PassageTable instance = loadTable();
    return instance;
}

} // namespace

QString WhisperStylePrompts::english()
{
    return prompt(QStringLiteral("en"));
}

QString WhisperStylePrompts::prompt(const QString &code)
{
    if (code.isEmpty())
        return {};
    return table().passages.value(code);
}

QStringList WhisperStylePrompts::codes()
{
    return table().codes;
}
