#pragma once

// A write past a file-size limit (a service manager's LimitFSIZE, a shell's
// `ulimit -f`) raises SIGXFSZ, whose default action ends the process. Set
// aside, such a write fails with EFBIG ("File too large") instead and takes
// the way of every write the disk refuses: a recording is cut there and
// kept, a save is refused and says so.
namespace FileSizeSignal {

// At start, before any thread writes. The signal is caught by a handler that
// does nothing rather than ignored: a caught signal goes back to its default
// action across exec, so every program this one starts (by whatever means)
// meets the limit as it would when started from a shell, while an ignored
// one would stay ignored in them.
void setAside();

} // namespace FileSizeSignal
