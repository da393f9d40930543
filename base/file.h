// Whole files and paths: the one file reader behind the engine's mesh, picture and music
// readers and the content tools, and the path join the tools build their files' names with.
#pragma once

#include <cstddef>
#include <string>

enum FileRead {
    FILE_READ_OK = 1,
    FILE_MISSING = 0, // cannot be opened
    FILE_NO_MEMORY = -1,
    FILE_READ_FAILED = -2, // opened, but reading failed (a folder, an I/O error)
};

// The whole file at path in one malloc'ed buffer of *size bytes, the caller's to free. An
// empty file gives FILE_READ_OK with a size of 0. Logs nothing: each reader names the
// failure in its own words.
FileRead readWholeFile(const char* path, unsigned char** data, size_t* size);
// The same into text (emptied first; left empty on failure).
FileRead readWholeFile(const char* path, std::string* text);

// dir + "/" + name, without a second slash when dir already ends with one.
std::string joinPath(const char* dir, const char* name);
