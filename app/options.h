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
};

extern Options options;

enum OptionsResult {
    OPTIONS_RUN = 0,   // go on with the demo
    OPTIONS_DONE = 1,  // --help printed the usage: exit with code 0
    OPTIONS_ERROR = 2, // message and usage on stderr: exit with code 2
};

// Fills options from argv (options are reset to their defaults first).
OptionsResult parseOptions(int argc, char** argv, Options* options);

// The usage text: the command and one line per option.
void printUsage(FILE* stream);
