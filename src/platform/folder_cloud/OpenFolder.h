#pragma once

#include "platform/CloudError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A folder inside the shared folder, held open. Anyone who can write into the
// shared folder can put a symbolic link anywhere in it; so a folder is reached
// one name at a time without following a link, and files are written into the
// folder held, never by a path: what the store writes stays inside, whatever
// is renamed or linked on the way meanwhile. Blocking; any thread.
class OpenFolder final
{
public:
    // What happens to a folder on the way that is not there.
    enum class Missing {
        stop, // it is not made, and nothing is open
        make, // it is made
        // It is made, and the last one bears this installation's id, so no one
        // else makes it: a link in its place is removed for it.
        makeOwn,
    };

    // The folder `names` below `container` (the user's choice, which may itself
    // be a link); not open when a folder is missing or cannot be opened.
    // Throws a link on the way as linkInPlaceOfFolder.
    static OpenFolder inside(const QString &container, const QStringList &names, Missing missing);

    static CloudError linkInPlaceOfFolder(const QString &path);

    OpenFolder() = default;
    OpenFolder(OpenFolder &&other) noexcept;
    OpenFolder &operator=(OpenFolder &&other) noexcept;
    OpenFolder(const OpenFolder &) = delete;
    OpenFolder &operator=(const OpenFolder &) = delete;
    ~OpenFolder();

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

    // Puts `bytes` in the file `name` whole or not at all; a link at the name
    // is replaced, never written through. Throws a networkFailure that says
    // "Could not write " and `what` when that fails or the folder is not open.
    void writeFile(const QString &name, const QByteArray &bytes, const QString &what) const;
    // Removes the file `name` (a link there, not what it points to).
    void removeFile(const QString &name) const;

private:
    explicit OpenFolder(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
};
