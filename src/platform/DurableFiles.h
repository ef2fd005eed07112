#pragma once

#include <QByteArray>
#include <QString>

// Waits for the disk, so that what a later step relies on survives a power
// cut: a file's data before the file takes another's place, and a folder's
// new entry before the file it replaces goes. Blocking; any thread.
namespace DurableFiles {

// The file's data is on the disk. False when the system reports that some of
// it could not be written (or the file cannot be opened).
bool syncFile(const QString &path);

// The entries of the folder that holds `path` (a file just created or renamed
// there) are on the disk. False when the system reports they are not.
bool syncFolderOf(const QString &path);

// Puts `bytes` in the file `name` of the folder open as `folder` in one step:
// they are written to a new file beside it (made new, so never one a symbolic
// link points to), synced, and that file is renamed to `name`. Whatever had
// that name is replaced, a symbolic link included, never written through.
// False when that failed; the new file is gone again then.
bool replaceFile(int folder, const QString &name, const QByteArray &bytes);

} // namespace DurableFiles
