// One helper program at a time, run beside the frame loop (the content generator, for the
// live reload): started without waiting, polled once per frame, its output kept for the
// message shown when it fails. One platform file implements it (POSIX).
#pragma once

constexpr int CHILD_OUTPUT_SIZE = 2048;

// Starts argv[0] with the arguments that follow (null-terminated list), its standard output
// and error streams collected. 1 when it started, 0 (logged) when not or when one still runs.
int startChildProcess(const char* const* argv);

// Collects output and reports the end: 0 while it runs (or when none was started), 1 once
// it has ended, with its exit code (128 + signal number when it was killed).
int pollChildProcess(int* exitCode);

// 1 while a started helper has not been seen to end.
int childProcessRunning();

// What it wrote so far (the first CHILD_OUTPUT_SIZE - 1 bytes), terminated.
const char* childProcessOutput();
