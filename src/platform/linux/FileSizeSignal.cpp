#include "platform/linux/FileSizeSignal.h"

#include <csignal>

namespace FileSizeSignal {

namespace {

// The write that raised it returns EFBIG on its own; there is nothing to do.
void noteNothing(int)
{
}

} // namespace

void setAside()
{
    struct sigaction action = {};
    action.sa_handler = &noteNothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

} // namespace FileSizeSignal
