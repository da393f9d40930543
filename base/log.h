// The demo's one diagnostic channel: demo.log in the working directory, echoed to stderr,
// and the two GL diagnostics (context report, error check) that every module uses.
#pragma once

#define GL_LOG_FILE "demo.log"

// Truncates demo.log and writes the ASCII-art logo (file only). 0 when it cannot be opened.
int writeLogHeader();

// printf-style; appends to demo.log and echoes to stderr. 0 when the file cannot be opened.
// Safe from any thread: each thread's text comes out in its order, and while one thread's
// line is unfinished another thread's text waits for it (a second at most).
int logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While the calling thread is quiet its messages are counted, not written: for work done ahead
// on a worker thread, whose failures are redone and reported by the thread that needs them.
void setThreadLogQuiet(int quiet);
// Messages this thread dropped since it last went quiet.
int threadQuietMessages();

// While buffer is set (null ends it), the calling thread's messages are also appended to it,
// cut to size bytes and always terminated: for showing a loader's own words elsewhere.
void setThreadLogCapture(char* buffer, int size);

// The banner lines, through logMessage.
void logBanner();

// Renderer, version and context limits; once, after the GL entry points are loaded.
void logGlParams();

// Reads the GL error flag once and logs a pending error as "GL ERROR #%i : %s\n".
void checkGlError();
