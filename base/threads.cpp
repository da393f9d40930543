/*
 * Tries to start a job on its own thread and, if that throws, finishes it on the caller's; a
 * counter lets tests force the same path.
 */
#include "base/threads.h"

#include <atomic>
#include <system_error>

#include "base/log.h"

static std::atomic<int> refusedStarts{0};

void refuseNextThreadStarts(int count)
{
    refusedStarts.store(count);
}

bool startThreadOrRunHere(std::thread& thread, void (*work)(), const char* what, void (*instead)())
{
    // std::thread reports a failed start by throwing; nothing above this may see it.
    try {
        if (refusedStarts.load() > 0) {
            refusedStarts.fetch_sub(1);
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "refused for a test");
        }
        // thread must not be joinable beforehand: assigning over a running thread terminates the
        // program.
        thread = std::thread(work);
        return true;
    } catch (const std::exception& e) {
        logMessage("No thread for %s (%s): done on the calling thread\n", what, e.what());
    }
    (instead ? instead : work)();
    // The work has already finished here, so there is nothing to join.
    return false;
}
