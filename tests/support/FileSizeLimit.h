#pragma once

#include <sys/resource.h>

#include <csignal>

// While it lives, the system refuses to let a file of this process grow past
// `bytes`: a write beyond fails (EFBIG) as it would on a full disk, through
// the real file system and the code's own write calls. It holds for every
// thread and every file of the process, so a test keeps it to the stretch
// where the file under test is written. SIGXFSZ, which would end the
// process, is ignored meanwhile.
class FileSizeLimit final
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        if (!m_set)
            return;
        m_handlerBefore = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!m_set)
            std::signal(SIGXFSZ, m_handlerBefore);
    }
    ~FileSizeLimit() { lift(); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_set; }
    void lift()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handlerBefore);
        m_set = false;
    }

private:
    rlimit m_before {};
    void (*m_handlerBefore)(int) = SIG_DFL;
    bool m_set = false;
};
