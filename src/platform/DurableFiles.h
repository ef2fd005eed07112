#pragma once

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

} // namespace DurableFiles
