// Content generator: writes the production's whole data directory (shaders, meshes, textures,
// music, sync tracks) into the folder named on the command line. Deterministic: every run
// writes the same bytes. --only SOURCE writes just what is made from one hand-written source,
// for the player's live reload; --sources lists those sources.
#include <cstdio>
#include <cstring>

#include "choreography.h"
#include "content_sources.h"
#include "content_parts.h"
#include "music.h"
#include "shader_files.h"

namespace {

struct GeneratorStep {
    const char* name;
    int (*write)(const char* dataDir); // 1 on success
};

// Run from top to bottom by writeAll; each name only completes the failure message "writing the
// ... failed".
constexpr GeneratorStep GENERATOR_STEPS[] = {
    {"shaders", writeShaders}, {"common maps", writeCommonMaps},
    {"sky", writeSky},         {"balls", writeBalls},
    {"city", writeCity},       {"TV", writeTv},
    {"figures", writeFigures}, {"pictures", writePictures},
    {"music", writeMusic},     {"sync tracks", writeTracks},
};

// The steps that read a text of content/ besides the shaders, each copied one by one.
struct SourceStep {
    // Compared whole and case-sensitively with the --only argument, and printed as it stands by
    // --sources.
    const char* source;
    const char* name;
    int (*write)(const char* dataDir);
};

constexpr SourceStep SOURCE_STEPS[] = {
    {"choreography.txt", "sync tracks", writeTracks},
    {"score.txt", "music", writeMusic},
};

void printUsage()
{
    std::fprintf(stderr,
                 "usage: tanvelo_content [--content DIR] DATA_DIR\n"
                 "       tanvelo_content [--content DIR] --only SOURCE DATA_DIR\n"
                 "       tanvelo_content [--content DIR] --sources\n");
}

// Returns a process exit status, so 0 is success here while a step's own 0 means failure. The
// first failing step ends the run: if "city" fails, "TV" and all later steps are not run, and what
// earlier steps wrote is not removed.
int writeAll(const char* dataDir)
{
    for (const GeneratorStep& step : GENERATOR_STEPS) {
        if (!step.write(dataDir)) {
            std::fprintf(stderr, "content: writing the %s failed\n", step.name);
            return 1;
        }
    }
    return 0;
}

// Looks the name up in three tables in turn, and the first match settles the result. The value
// becomes the exit status: 0 when written, 1 when the writer failed, 2 when no table holds the
// name.
int writeFromSource(const char* dataDir, const char* source)
{
    for (const char* shader : SHADER_FILE_NAMES) {
        if (std::strcmp(shader, source) != 0)
            continue;
        if (writeShader(dataDir, source))
            return 0;
        std::fprintf(stderr, "content: writing the shader %s failed\n", source);
        return 1;
    }
    // Pieces go through the same writeShader call as whole shaders; only the failure message
    // differs.
    for (const char* piece : SHADER_PIECE_NAMES) {
        if (std::strcmp(piece, source) != 0)
            continue;
        if (writeShader(dataDir, source))
            return 0;
        std::fprintf(stderr, "content: writing the shaders that include %s failed\n", source);
        return 1;
    }
    for (const SourceStep& step : SOURCE_STEPS) {
        if (std::strcmp(step.source, source) != 0)
            continue;
        if (step.write(dataDir))
            return 0;
        std::fprintf(stderr, "content: writing the %s failed\n", step.name);
        return 1;
    }
    std::fprintf(stderr, "content: nothing is made from <%s>\n", source);
    return 2;
}

// Walks the same tables as writeFromSource, so every name printed here is one that --only
// recognises. One name per line on stdout, apart from the errors on stderr.
void listSources()
{
    for (const char* shader : SHADER_FILE_NAMES)
        std::printf("%s\n", shader);
    for (const char* piece : SHADER_PIECE_NAMES)
        std::printf("%s\n", piece);
    for (const SourceStep& step : SOURCE_STEPS)
        std::printf("%s\n", step.source);
}

} // namespace

int main(int argc, char** argv)
{
    const char* dataDir = nullptr;
    const char* only = nullptr;
    int sources = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Given as the last argument, --content has no value, fails this test and, starting with a
        // dash, ends in the usage branch with status 2.
        if (std::strcmp(arg, "--content") == 0 && i + 1 < argc) {
            contentDir = argv[++i];
        } else if (std::strcmp(arg, "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else if (std::strcmp(arg, "--sources") == 0) {
            sources = 1;
        } else if (arg[0] != '-' && !dataDir) {
            // Only the first plain argument is taken; a second one falls through to the usage
            // message.
            dataDir = arg;
        } else {
            printUsage();
            return 2;
        }
    }
    // Checked after the loop, so a folder or --only is refused on either side of --sources.
    if (sources) {
        if (dataDir || only) {
            printUsage();
            return 2;
        }
        listSources();
        return 0;
    }
    if (!dataDir) {
        printUsage();
        return 2;
    }
    return only ? writeFromSource(dataDir, only) : writeAll(dataDir);
}
