#pragma once

#include "platform/LoginItem.h"

// The XDG autostart entry "<config>/autostart/zembra.desktop". It is enabled
// while the file exists and is not marked hidden.
class XdgAutostartLoginItem final : public LoginItem
{
public:
    // `configFolder` is $XDG_CONFIG_HOME; `executable` the program to start.
    XdgAutostartLoginItem(QString configFolder, QString executable);

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    QString entryPath() const;

    // One argument of an Exec line, quoted and escaped by the Desktop Entry rules.
    static QString quotedExecArgument(const QString &argument);

private:
    QString m_configFolder;
    QString m_executable;
};
