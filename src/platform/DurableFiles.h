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

// Who may read and write a file that saveFile() puts in place.
enum class Access {
    asBefore,  // as the file it replaces could; a new file as the umask lets it
    ownerOnly, // this user alone (0600)
};

// A whole-file save: `bytes` take the place of what the file at `path` held,
// so that after a crash or a power cut it holds the old bytes or the new
// ones, never a part. They are written to a new file beside it, which is
// synced and renamed over it, and then the folder is synced. Every step's
// answer is checked, the data's own included (a full disk, a file-size limit
// or an I/O error may show only when the data is synced). Symbolic links on
// the way are followed as the kernel follows them, as editors do: the file
// replaced is the one a later read of `path` opens, and a link to a folder
// is refused (EISDIR) rather than written into.
// False when a step failed; `failure`, when given, then holds the system's
// words for it, and the old file is left as it was. Once the new file has
// taken the old one's place the save counts as made, even when the sync of
// the folder then fails (it is logged): every read sees the new bytes,
// though a power cut may still bring the old ones back.
bool saveFile(
    const QString &path, const QByteArray &bytes, Access access = Access::asBefore, QString *failure = nullptr);

} // namespace DurableFiles
