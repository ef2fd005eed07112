#pragma once

#include "platform/Workspace.h"

#include <QStringList>

// Applications the test lists; opened links are recorded.
class FakeWorkspace final : public Workspace
{
public:
    std::optional<RunningApplication> frontmostApplication() const override { return frontmost; }
    QList<Application> runningApplications() const override { return running; }
    QString ownBundleIdentifier() const override { return ownIdentifier; }
    bool openURL(const QString &url) override
    {
        openedURLs.append(url);
        return true;
    }

    std::optional<RunningApplication> frontmost;
    QList<Application> running;
    QString ownIdentifier = QStringLiteral("dev.elbrusk.zembra");
    QStringList openedURLs;
};
