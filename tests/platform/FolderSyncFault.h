#pragma once

// While it lives, every sync of a folder in this process reports an I/O
// error (EIO), as a failing disk does when it cannot confirm a folder's new
// entries; the sync itself still runs, and files sync as ever. No file
// system here fails that one step on demand, so this test executable puts
// its own fsync() in front of the system's: the code under test calls the
// system as it always does.
class FolderSyncFault final
{
public:
    FolderSyncFault();
    ~FolderSyncFault();
    FolderSyncFault(const FolderSyncFault &) = delete;
    FolderSyncFault &operator=(const FolderSyncFault &) = delete;

    // How many folder syncs failed meanwhile.
    int failures() const;
};
