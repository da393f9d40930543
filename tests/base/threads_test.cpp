/*
 * Checks that startThreadOrRunHere runs the work on a new thread or, when none can be had, runs it
 * or a given fallback on the calling thread. refuseNextThreadStarts brings about the refusal, and
 * the two record functions note which thread they ran on.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/log.h"
#include "base/threads.h"
#include "support/gl_context.h"

namespace {

std::thread::id ranOn;
std::thread::id fellBackOn;
void recordThread()
{
    ranOn = std::this_thread::get_id();
}
void recordFallback()
{
    fellBackOn = std::this_thread::get_id();
}

} // namespace

TEST(Threads, WorkRunsBesideOrInPlaceWhenNoThreadCanBeHad)
{
    struct Case {
        const char* name;
        int refused;
        void (*instead)();
        bool started;
    } cases[] = {
        {"a thread", 0, nullptr, true},
        {"no thread: the work itself here", 1, nullptr, false},
        {"no thread: the caller's own way", 1, recordFallback, false},
    };
    const std::thread::id here = std::this_thread::get_id();
    for (const Case& c : cases) {
        clearLog();
        // A default id belongs to no thread, so it marks a function that has not run.
        ranOn = fellBackOn = std::thread::id();
        refuseNextThreadStarts(c.refused);
        std::thread thread;
        EXPECT_EQ(startThreadOrRunHere(thread, recordThread, "the test", c.instead), c.started) << c.name;
        EXPECT_EQ(thread.joinable(), c.started) << c.name;
        // Joining makes ranOn safe to read, and destroying a thread that is still joinable would
        // end the program.
        if (thread.joinable())
            thread.join();
        if (c.started) {
            EXPECT_NE(ranOn, here) << c.name;
            EXPECT_EQ(readLog(), "") << c.name;
        } else {
            EXPECT_EQ(c.instead ? fellBackOn : ranOn, here) << c.name;
            // Holds both ways: with a fallback the work must not have run, without one it must.
            EXPECT_EQ(ranOn == std::thread::id(), c.instead != nullptr) << c.name << ": one of the two runs";
            EXPECT_EQ(readLog().rfind("No thread for the test (", 0), 0u) << readLog();
        }
    }
    std::thread after;
    EXPECT_TRUE(startThreadOrRunHere(after, recordThread, "the test")) << "a refusal is used up";
    after.join();
}
