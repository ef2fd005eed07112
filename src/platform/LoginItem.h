#pragma once

#include <QString>

#include <stdexcept>

// The desktop's record that starts this application when the user logs in.
class LoginItem
{
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    // A failure of the desktop to change the record, with its own description.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const QString &description)
            : std::runtime_error(description.toStdString())
        {
        }
        QString localizedDescription() const { return QString::fromStdString(what()); }
    };

    virtual ~LoginItem() = default;

    // Asked anew every time; never cached.
    virtual Status status() const = 0;
    // Throw Error when the record cannot be written or removed.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};
