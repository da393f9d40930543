// The importer's command line: tanvelo-import MODEL OUTDIR [options]. Parsing only; what the
// options mean for the model is decided by the import itself.
#pragma once

#include <string>

// Longest file stem written: "data/" + stem + "_gma.tga" must fit the engine's 64-byte path
// buffers.
constexpr int IMPORT_MAX_STEM = 50;

struct ImportOptions {
    std::string model;
    std::string outDir;
    std::string name;      // stem of the files; empty: the model's file name
    std::string scene;     // NAME or INDEX; empty: the file's default scene
    std::string node;      // NAME or INDEX; empty: every node of the scene
    std::string animation; // NAME, INDEX or "none"; empty: the first animation, if any
    double scale = 1.0;
    int fps = 30;
    double from = 0.0;
    double to = 0.0;
    bool hasFrom = false;
    bool hasTo = false;
    bool help = false;
};

// 1 on success; 0 with the reason in error.
int parseImportOptions(int argc, char** argv, ImportOptions& options, std::string& error);
const char* importUsage();
// Letters, digits and '-' kept, everything else '_': a name that is safe as part of a file name.
std::string cleanName(const std::string& name);
