// Shader sources of the production.
#include "shader_files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "assets/shader.h"       // Required for: SHADER_SCRAMBLE_MARKER, SHADER_SCRAMBLE_KEY, SHADER_SOURCE_SIZE
#include "base/shader_include.h" // Required for: shaderIncludeName
#include "content_files.h"
#include "content_sources.h"

namespace {

struct ShaderFile {
    const char* name;
    int scrambled;
};

// Every GLSL file the asset table names. The two PBR fragment stages that carry the
// reflection work ship scrambled; the rest stay readable in the data directory as well.
constexpr ShaderFile SHADER_FILES[] = {
    {"base.vs", 0},       {"env.fs", 0},   {"PBR.vert", 0},     {"PBR_light.frag", 0},
    {"PBR_fast.frag", 1}, {"PBR.frag", 1}, {"post_uv.vert", 0}, {"sRGB.frag", 0},
};

// Replaces each line `#include "NAME"` with the content file NAME (one level: the pieces the
// PBR stages share). The engine's compiler sees one whole source.
int expandIncludes(const std::string& from, std::string& source)
{
    std::string out;
    size_t at = 0;
    while (at < source.size()) {
        size_t end = source.find('\n', at);
        if (end == std::string::npos)
            end = source.size();
        std::string line = source.substr(at, end - at);
        std::string name;
        if (shaderIncludeName(line, &name)) {
            std::string piece;
            if (!readTextFile(contentPath(name.c_str()), piece)) {
                std::fprintf(stderr, "content: <%s> includes <%s>, which cannot be read\n", from.c_str(), name.c_str());
                return 0;
            }
            out += piece;
            if (!piece.empty() && piece.back() != '\n')
                out += '\n';
        } else {
            out += line;
            if (end < source.size())
                out += '\n';
        }
        at = end + 1;
    }
    source = out;
    return 1;
}

} // namespace

const char* const SHADER_FILE_NAMES[SHADER_FILE_COUNT] = {
    SHADER_FILES[0].name, SHADER_FILES[1].name, SHADER_FILES[2].name, SHADER_FILES[3].name,
    SHADER_FILES[4].name, SHADER_FILES[5].name, SHADER_FILES[6].name, SHADER_FILES[7].name,
};
static_assert(sizeof(SHADER_FILES) / sizeof(SHADER_FILES[0]) == SHADER_FILE_COUNT);

const char* const SHADER_PIECE_NAMES[SHADER_PIECE_COUNT] = {"PBR_world.glsl", "PBR_environment.glsl"};

static int writeShaderFile(const char* dataDir, const ShaderFile& shader)
{
    std::string source;
    std::string from = contentPath(shader.name);
    if (!readTextFile(from, source) || !expandIncludes(from, source))
        return 0;
    std::string bytes = source;
    if (shader.scrambled) {
        for (char& c : bytes)
            c = char((unsigned char)c ^ SHADER_SCRAMBLE_KEY);
        bytes.insert(bytes.begin(), char(SHADER_SCRAMBLE_MARKER));
    } else if (!bytes.empty() && (unsigned char)bytes[0] == SHADER_SCRAMBLE_MARKER) {
        std::fprintf(stderr, "content: <%s> must not start with '@'\n", from.c_str());
        return 0;
    }
    // The engine reads at most SHADER_SOURCE_SIZE bytes and needs a terminating zero.
    if (bytes.size() >= SHADER_SOURCE_SIZE) {
        std::fprintf(stderr, "content: <%s> is too long for the engine (%zu bytes)\n", from.c_str(), bytes.size());
        return 0;
    }
    return writeTextFile(joinPath(dataDir, shader.name), bytes);
}

int writeShaders(const char* dataDir)
{
    for (const ShaderFile& shader : SHADER_FILES)
        if (!writeShaderFile(dataDir, shader))
            return 0;
    return 1;
}

int writeShader(const char* dataDir, const char* name)
{
    for (const ShaderFile& shader : SHADER_FILES)
        if (std::strcmp(shader.name, name) == 0)
            return writeShaderFile(dataDir, shader);
    for (const char* piece : SHADER_PIECE_NAMES)
        if (std::strcmp(piece, name) == 0)
            return writeShaders(dataDir);
    return 0;
}
