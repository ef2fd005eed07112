#pragma once

#include "platform/Workspace.h"
#include "platform/linux/X11Connection.h"

#include <functional>

// Applications as the window manager lists them (EWMH): the active window, the
// client list, each window's process id and WM_CLASS. Without a window manager
// the window with the input focus stands in for the active one.
class X11Workspace final : public Workspace
{
public:
    // Starts a program detached with an argument list; true when it started.
    using Launcher = std::function<bool(const QString &program, const QStringList &arguments)>;

    // `displayName` empty: the display named by $DISPLAY.
    explicit X11Workspace(Launcher launcher = {}, const QByteArray &displayName = {});

    std::optional<RunningApplication> frontmostApplication() const override;
    QList<Application> runningApplications() const override;
    QString ownBundleIdentifier() const override;
    bool openURL(const QString &url) override;
    QString settingsToolAdvice(const QString &url) const override;

private:
    unsigned long activeWindow() const;
    std::optional<Application> applicationOf(unsigned long window) const;
    QList<Application> listApplications() const;

    X11Connection m_connection;
    Launcher m_launcher;
};
