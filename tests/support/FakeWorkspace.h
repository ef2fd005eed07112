#pragma once

#include "platform/Workspace.h"

#include <QStringList>

// Applications the test lists; opened links are recorded. A link opens while
// `opensLinks` is set, as when a settings program is installed.
class FakeWorkspace final : public Workspace
{
public:
    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    QList<Application> runningApplications() const override { return running; }
    QString ownBundleIdentifier() const override { return ownIdentifier; }
    bool openURL(const QString &url) override
    {
        openedURLs.append(url);
        return opensLinks;
    }
    QString settingsToolAdvice(const QString &url) const override
    {
        return url.startsWith(QLatin1String("x-apple.systempreferences:")) ? advice : QString();
    }

    std::optional<RunningApplication> frontmost;
    QList<Application> running;
    QString ownIdentifier = QStringLiteral("dev.elbrusk.zembra");
    QStringList openedURLs;
    bool opensLinks = true;
    QString advice = QStringLiteral("Install the settings program.");
};
