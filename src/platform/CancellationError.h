#pragma once

#include <stdexcept>

// Thrown by a task that stops because its CancelToken was cancelled. Callers
// tell it apart from a failure: a cancelled operation reports nothing.
class CancellationError : public std::runtime_error
{
public:
    CancellationError()
        : std::runtime_error("The operation was cancelled")
    {
    }
};
