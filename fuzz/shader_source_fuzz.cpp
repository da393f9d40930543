// Shader source files, plain and scrambled, of any size: the file step of a file-based
// compile (read, size check, descrambling). Compiling is left out on purpose: it would fuzz
// the GL driver's GLSL compiler, not our reading, and needs a context.
#include <cstring>

#include "assets/shader.h" // Required for: SHADER_SOURCE_SIZE, readShaderSourceFile, SHADER_SCRAMBLE_MARKER, SHADER_SCRAMBLE_KEY
#include "fuzz/fuzz_support.h"

static char source[SHADER_SOURCE_SIZE];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    const char* path = writeFuzzInput(data, size, "input.frag");
    FILE* file = std::fopen(path, "rb");
    FUZZ_CHECK(file != nullptr);
    const char* text = readShaderSourceFile(file, path, source);
    if (size >= SHADER_SOURCE_SIZE) {
        FUZZ_CHECK(text == nullptr);
        return 0;
    }
    FUZZ_CHECK(text != nullptr);
    // What goes to glShaderSource must end inside the buffer.
    const size_t room = SHADER_SOURCE_SIZE - size_t(text - source);
    FUZZ_CHECK(text >= source && text <= source + 1);
    FUZZ_CHECK(strnlen(text, room) < room);
    const bool scrambled = size > 0 && data[0] == SHADER_SCRAMBLE_MARKER;
    FUZZ_CHECK(text == source + (scrambled ? 1 : 0));
    for (size_t i = scrambled ? 1 : 0; i < size; ++i) {
        const uint8_t expected = scrambled ? uint8_t(data[i] ^ SHADER_SCRAMBLE_KEY) : data[i];
        FUZZ_CHECK(uint8_t(source[i]) == expected);
    }
    return 0;
}
