/*
 * Stands in for the crash and error reporting client by storing what it is handed. The latest
 * options and user replace any earlier ones, while events and breadcrumbs build up in call order.
 * clearEvents empties only the events, and each getter returns a copy.
 */
#pragma once

#include "platform/CrashReporter.h"

#include <QList>

#include <optional>

// Records what the program hands to the crash and error reporting client.
class FakeCrashReporter final : public CrashReporter
{
public:
    void start(const Options &options) override { m_options = options; }
    void setUser(const User &user) override { m_user = user; }
    void captureMessage(const Event &event) override { m_events.append(event); }
    void addBreadcrumb(const Breadcrumb &breadcrumb) override { m_breadcrumbs.append(breadcrumb); }

    // Control surface.
    std::optional<Options> options() const { return m_options; }
    std::optional<User> user() const { return m_user; }
    QList<Event> events() const { return m_events; }
    QList<Breadcrumb> breadcrumbs() const { return m_breadcrumbs; }
    void clearEvents() { m_events.clear(); }

private:
    std::optional<Options> m_options;
    std::optional<User> m_user;
    QList<Event> m_events;
    QList<Breadcrumb> m_breadcrumbs;
};
