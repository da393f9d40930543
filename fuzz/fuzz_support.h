// Shared by the fuzz targets: each process works in a scratch folder of its own whose demo.log
// is /dev/null (the readers log every bad input, thousands of times a second), and readers
// that take a path get the input through one file in that folder. Since the process changes
// its folder at its first input, give corpus and artifact paths as absolute paths.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void enterFuzzScratch()
{
    static bool entered = false;
    if (entered)
        return;
    entered = true;
    char scratch[] = "/tmp/tanvelo-fuzz-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0 || symlink("/dev/null", "demo.log") != 0) {
        std::perror("fuzz scratch folder");
        std::abort();
    }
}

// Writes the input to the scratch file and returns its path.
inline const char* writeFuzzInput(const uint8_t* data, size_t size, const char* name = "input.bin")
{
    FILE* file = std::fopen(name, "wb");
    if (!file) {
        std::perror(name);
        std::abort();
    }
    if (size && std::fwrite(data, 1, size, file) != size) {
        std::perror(name);
        std::abort();
    }
    std::fclose(file);
    return name;
}

// A finding of our own (not a sanitizer report): libFuzzer saves the input as a crash.
#define FUZZ_CHECK(condition)                                                                   \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
