// JPEG files through the decode path of the texture loader: the whole file read into memory,
// libjpeg with our error manager (a fatal error must come back, not end the process), and
// the expansion to RGBA with the rows turned bottom first.
#include <cstdlib>

#include "assets/texture.h" // Required for: TextureImage, decodeJpegImage
#include "fuzz/fuzz_support.h"

// Small enough that the fuzzer does not spend its time decoding huge pictures; the size check
// itself is part of what is fuzzed.
constexpr int MAX_SIDE = 2048;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    const char* path = writeFuzzInput(data, size, "input.jpg");
    TextureImage image = {};
    if (!decodeJpegImage(path, &image, MAX_SIDE))
        return 0;
    FUZZ_CHECK(image.width >= 1 && image.height >= 1);
    FUZZ_CHECK(image.width <= MAX_SIDE && image.height <= MAX_SIDE);
    const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
    volatile uint8_t first = image.pixels[0];
    volatile uint8_t last = image.pixels[bytes - 1];
    (void)first;
    (void)last;
    std::free(image.pixels);
    return 0;
}
