// Threads for work that start-up runs beside the main thread. Such work can always be done in
// place as well, so a thread the system cannot give must not end the program.
#pragma once

#include <thread>

// Starts work on a new thread held in thread and returns true. When no thread can be had, logs
// it with what the thread was for, runs instead (work itself when instead is null) on the
// calling thread, and returns false; thread is then not joinable.
bool startThreadOrRunHere(std::thread& thread, void (*work)(), const char* what, void (*instead)() = nullptr);

// For tests: the next count starts fail as a system out of threads would fail them.
void refuseNextThreadStarts(int count);
