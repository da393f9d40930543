// Video export: raw frames piped into an ffmpeg process found on PATH at run time, which
// encodes them (H.264) and muxes them with a WAV file of the music. ffmpeg is started with an
// argument vector (fork and exec, no shell), so no file name is ever parsed as a command.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

struct VideoPipe {
    pid_t pid; // 0: no ffmpeg running
    int fd;    // write end of ffmpeg's standard input
};

extern VideoPipe videoPipe;

// The full path of an executable file of this name in a folder of PATH; "" when there is none.
std::string findOnPath(const char* name);

// The arguments given to ffmpeg (the first is the program's path). Frames arrive bottom row
// first, as glReadPixels gives them. Without a WAV file (null) the video has no sound.
void videoArguments(const char* ffmpeg, const char* videoFile, int width, int height, int fps, const char* wavFile,
                    std::string* arguments, int capacity, int* count);

// Runs a program (arguments[0], a full path) to its end with the caller's standard input.
// 1 when it exited with code 0; otherwise the exit is logged.
int runProgram(const std::string* arguments, int count);

// Starts ffmpeg. The music comes from wavFd, an open WAV file (-1: no sound), which ffmpeg
// reads as its descriptor 3: the file may be removed from its folder before. 1 when the
// process is running.
int startVideoPipe(const char* ffmpeg, const char* videoFile, int width, int height, int fps, int wavFd);
// Hands one frame of width x height RGB pixels to ffmpeg. 0 when ffmpeg no longer reads.
int writeVideoFrame(const unsigned char* rgb, size_t bytes);
// Ends the input and waits for ffmpeg to finish the file. 1 when it exited with code 0;
// otherwise the exit is logged.
int finishVideoPipe();
