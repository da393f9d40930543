// Content generator: writes the production's whole data directory (shaders, meshes, textures,
// music, sync tracks) into the folder named on the command line. Deterministic: every run
// writes the same bytes.
#include <cstdio>

#include "content_parts.h"
#include "shader_files.h"

namespace {

struct GeneratorStep {
    const char* name;
    int (*write)(const char* dataDir); // 1 on success
};

constexpr GeneratorStep GENERATOR_STEPS[] = {
    {"shaders", writeShaders},
    {"common maps", writeCommonMaps},
    {"sky", writeSky},
    {"balls", writeBalls},
    {"city", writeCity},
    {"TV", writeTv},
    {"figures", writeFigures},
    {"pictures", writePictures},
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
        return 2;
    }
    const char* dataDir = argv[1];
    for (const GeneratorStep& step : GENERATOR_STEPS) {
        if (!step.write(dataDir)) {
            std::fprintf(stderr, "content: writing the %s failed\n", step.name);
            return 1;
        }
    }
    return 0;
}
