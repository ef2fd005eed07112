/*
 * Records paste keystrokes. When event creation is off, both calls return false and record
 * nothing, and onPaste runs only on key-down.
 */
#include "support/FakeKeyboardEvents.h"

bool FakeKeyboardEvents::postPasteKeyDown()
{
    if (!canCreateEvents)
        return false;
    events.append(QStringLiteral("paste-down"));
    if (onPaste)
        onPaste();
    return true;
}

bool FakeKeyboardEvents::postPasteKeyUp()
{
    if (!canCreateEvents)
        return false;
    events.append(QStringLiteral("paste-up"));
    return true;
}
