#pragma once

#include <QString>

// Desktop notifications the user sees outside the application: a title and a
// body, nothing to click. Posting never blocks and never fails towards the
// caller; a notification that cannot be shown is only logged.
//
// Main thread only.
class UserNotificationCenter
{
public:
    virtual ~UserNotificationCenter() = default;

    virtual void add(const QString &title, const QString &body) = 0;
};
