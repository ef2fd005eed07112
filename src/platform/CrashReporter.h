#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

// The crash and error reporting client: non-fatal events with a level, tags and
// named contexts, the user they concern, and breadcrumbs that lead up to them.
//
// Contract for every implementation: an event or breadcrumb never carries a
// secret (an API key, a bearer token, the DSN's credentials); implementations
// redact what looks like one before it leaves the process. Calls come from the
// main thread and never block or throw; delivery is the client's own business.
class CrashReporter
{
public:
    enum class Level { debug, info, warning, error, fatal };

    struct Options
    {
        QString dsn; // empty: events are only logged
        QString environment;
        double tracesSampleRate = 0.0;
        QString release;
    };

    struct User
    {
        QString id;
        QVariantMap data;
    };

    struct Event
    {
        QString message;
        Level level = Level::error;
        QMap<QString, QString> tags;
        // Named contexts, each a map of plain values (text, numbers, flags).
        QMap<QString, QVariantMap> contexts;
    };

    struct Breadcrumb
    {
        Level level = Level::info;
        QString category;
        QString message;
        QVariantMap data;
    };

    virtual ~CrashReporter() = default;

    virtual void start(const Options &options) = 0;
    virtual void setUser(const User &user) = 0;
    virtual void captureMessage(const Event &event) = 0;
    // Kept (the latest ones) and sent with the next events.
    virtual void addBreadcrumb(const Breadcrumb &breadcrumb) = 0;

    static QString levelName(Level level);
};
