// The command line. With no arguments the demo asks for its settings in the setup dialog;
// options choose them up front. Each option is one row of the table in options.cpp, which
// also gives its --help line: a new option adds a row and, if it needs one, a field here.
#pragma once

#include <cstdio>

struct Options {
    // --size, --windowed, --fullscreen: any of them skips the setup dialog.
    int skipDialog;
    int width, height; // 0: the desktop size
    int windowed;      // 1 unless --fullscreen

    // --start: demo time at which playback begins (picture and music).
    double startSeconds = 0.0;
    // --capture DIR, --video FILE: offline rendering; either makes a capture run.
    const char* captureDir = nullptr; // frame_000000.png ... and audio.wav
    const char* videoFile = nullptr;  // piped to ffmpeg, muxed with the music
    int fps = 0;                      // frames per second of demo time; 0 until given
    double fromSeconds = 0.0;         // first frame; --start when not given
    double toSeconds = -1.0;          // end (not included); negative: the end of the production
    int haveFrom = 0;
    // --jobs N: the span rendered as N pieces by N processes; 0 without it (one process),
    // CAPTURE_JOBS_AUTO for --jobs auto.
    int jobs = 0;
    // --piece K/N: only the K-th (from 1) of N pieces of the span; 0 without it.
    int pieceIndex = 0, pieceCount = 0;
    // --join N: no rendering; the N pieces made with --piece are put together.
    int joinCount = 0;

    // --edit: authoring mode (transport keys, on-screen state, live reload, camera recording).
    int edit = 0;
};

extern Options options;

enum OptionsResult {
    OPTIONS_RUN = 0,   // go on with the demo
    OPTIONS_DONE = 1,  // --help printed the usage: exit with code 0
    OPTIONS_ERROR = 2, // message and usage on stderr: exit with code 2
};

constexpr int CAPTURE_DEFAULT_FPS = 30;
constexpr int CAPTURE_DEFAULT_WIDTH = 1280;
constexpr int CAPTURE_DEFAULT_HEIGHT = 720;
constexpr int MAX_CAPTURE_FPS = 1000;
constexpr int MAX_CAPTURE_JOBS = 64;
constexpr int CAPTURE_JOBS_AUTO = -1;
constexpr int MAX_CAPTURE_PIECES = 4096;
// Longest time accepted by --start, --from and --to (far beyond any production).
constexpr double MAX_OPTION_SECONDS = 1.0e6;

// 1 when --capture or --video was given.
int isCaptureRun(const Options* options);

// Fills options from argv (options are reset to their defaults first). A capture run gets its
// defaults here: no dialog, a window of 1280 x 720 unless --size says otherwise, 30 fps.
OptionsResult parseOptions(int argc, char** argv, Options* options);

// The usage text: the command and one line per option.
void printUsage(FILE* stream);
