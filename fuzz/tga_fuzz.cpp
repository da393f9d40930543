// TGA files through the texture decoder: header, colour map, raw and run-length pixels, and
// the conversion to RGBA. The reader works on files, so each input is written to one first.
#include <cstdlib>
#include <initializer_list>

#include "assets/texture.h" // Required for: TextureImage, decodeTgaImage
#include "fuzz/fuzz_support.h"

// The largest side llvmpipe accepts; the decoder refuses bigger images before reading pixels.
constexpr int MAX_SIDE = 16384;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    const char* path = writeFuzzInput(data, size, "input.tga");
    for (uint8_t alpha : {uint8_t(0), uint8_t(255)}) {
        TextureImage image = {};
        if (!decodeTgaImage(path, &image, alpha, MAX_SIDE))
            continue;
        FUZZ_CHECK(image.width >= 1 && image.height >= 1);
        FUZZ_CHECK(image.width <= MAX_SIDE && image.height <= MAX_SIDE);
        // The whole RGBA buffer must be there: the upload reads all of it.
        const size_t bytes = size_t(image.width) * size_t(image.height) * 4;
        volatile uint8_t last = image.pixels[bytes - 1];
        (void)last;
        std::free(image.pixels);
    }
    return 0;
}
