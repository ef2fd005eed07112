#include "platform/linux/XdgAutostartLoginItem.h"

#include "platform/DurableFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>

XdgAutostartLoginItem::XdgAutostartLoginItem(QString configFolder, QString executable)
    : m_configFolder(std::move(configFolder))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartLoginItem::entryPath() const
{
    return m_configFolder + QStringLiteral("/autostart/zembra.desktop");
}

QString XdgAutostartLoginItem::quotedExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString quoted;
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument) {
        if (reserved.contains(c))
            needsQuotes = true;
        // Inside quotes these four take a backslash.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A literal percent sign is doubled: a single one starts a field code.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    if (needsQuotes)
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    // The Exec value is a string value too, whose own escape rule doubles backslashes.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return quoted;
}

LoginItem::Status XdgAutostartLoginItem::status() const
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Status::notRegistered;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Either key switches the entry off: "Hidden" by the standard, the
        // other as GNOME's session settings and tweak tools write it.
        if (key == QLatin1String("Hidden") && value == QLatin1String("true"))
            return Status::notRegistered;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false"))
            return Status::notRegistered;
    }
    return Status::enabled;
}

void XdgAutostartLoginItem::registerItem()
{
    // A string value holds no control characters: a line break would add lines
    // (keys) of its own to the entry.
    const bool hasControlCharacter = std::any_of(
        m_executable.cbegin(), m_executable.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (hasControlCharacter)
        throw Error(QStringLiteral("The program path cannot be written into an autostart entry"));
    if (!QDir().mkpath(m_configFolder + QStringLiteral("/autostart")))
        throw Error(QStringLiteral("Cannot create the autostart folder"));
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Zembra\n"
                                         "Exec=%1\n"
                                         "Icon=dev.elbrusk.zembra\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quotedExecArgument(m_executable));
    QString failure;
    if (!DurableFiles::saveFile(entryPath(), entry.toUtf8(), DurableFiles::Access::asBefore, &failure))
        throw Error(failure);
}

void XdgAutostartLoginItem::unregisterItem()
{
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw Error(file.errorString());
}
