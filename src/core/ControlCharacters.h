#pragma once

#include <QString>

// Text that arrives from outside (a transcript from the speech-to-text
// service, a dictionary expansion typed, imported or synced from another
// computer) ends up pasted wherever the focus is, a terminal among them:
// there an escape sequence can end bracketed paste and a line break then runs
// what follows. Speech never makes control characters, so they are removed.
namespace ControlCharacters {

// `text` without its C0 (U+0000 to U+001F) and C1 (U+0080 to U+009F) control
// characters and DEL (U+007F), line feed and tab excepted. A carriage return
// is a line break, as a line feed: alone it becomes one, and CR LF becomes one.
QString removed(const QString &text);

} // namespace ControlCharacters
