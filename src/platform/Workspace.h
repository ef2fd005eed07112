#pragma once

#include "platform/RunningApplication.h"

#include <QList>
#include <QString>

#include <optional>

// The desktop's view of applications. Main thread.
class Workspace
{
public:
    struct Application
    {
        RunningApplication application;
        bool isActive = false;
        // An ordinary application with windows of its own, as opposed to a panel,
        // a dock or a background agent.
        bool isRegular = true;
    };

    virtual ~Workspace() = default;

    // The application whose window has the keyboard focus; none when no window has it.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The applications that own top-level windows, in the window manager's order.
    virtual QList<Application> runningApplications() const = 0;
    // The identifier this process's own windows carry.
    virtual QString ownBundleIdentifier() const = 0;
    // Opens a link: a web or file URL with the desktop's handler, a settings link
    // with the matching settings tool. False when nothing could open it.
    virtual bool openURL(const QString &url) = 0;
    // For a settings link that openURL could not open: one sentence telling the
    // user what to open or install instead. Empty for a link no program opens.
    virtual QString settingsToolAdvice(const QString &url) const = 0;
};
