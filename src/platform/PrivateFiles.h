#pragma once

#include <QString>

// The folders and files that hold the user's words (the history, the
// recordings, the logs with the start of each dictation) are for the user
// alone: folders 0700, files 0600, whatever the umask of the process.
namespace PrivateFiles {

// Creates `base`/`relative` with its missing parents and gives every folder
// from `relative`'s first component down mode 0700, including folders that
// were already there; `base` itself (an XDG base folder) is left as it is.
// False when the folder could not be made.
bool makeFolder(const QString &base, const QString &relative);

// Makes `path` a folder of mode 0700 when nothing is there yet (its parent
// must exist), then checks that it is this user's own private folder: a
// folder, not a symbolic link, owned by this user, with no access for anyone
// else. False when it is not or cannot be made; `problem` then says why.
bool claimOwnFolder(const QString &path, QString *problem);

// Creates the file with mode 0600 from the start (or gives this user's file
// already there that mode), never through a symbolic link, so no other user
// can open it even for a moment; it is left as it is otherwise. False when
// that failed; `problem` then says why.
bool createFile(const QString &path, QString *problem = nullptr);

// Gives the file mode 0600; false when that failed (a missing file, say).
bool restrictFile(const QString &path);
// The same for a file this process holds open.
bool restrictFile(int fileDescriptor);

} // namespace PrivateFiles
