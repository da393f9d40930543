#include "capture/png_image.h"

#include <png.h>

#include <cstring>

#include "base/log.h" // Required for: logMessage

// libpng's simplified interface: no setjmp in our code, and no time stamp in the file, so the
// same pixels always give the same bytes.

int writePngImage(const char* path, int width, int height, const unsigned char* rgb, int bottomUp)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)width;
    image.height = (png_uint_32)height;
    image.format = PNG_FORMAT_RGB;
    // A quarter of the default's time for files a fifth larger: a capture writes every frame.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // A negative stride tells libpng that the rows run bottom to top.
    png_int_32 stride = (png_int_32)(width * 3);
    if (!png_image_write_to_file(&image, path, 0, rgb, bottomUp ? -stride : stride, nullptr)) {
        logMessage("ERROR: could not write %s: %s\n", path, image.message);
        png_image_free(&image);
        return 0;
    }
    return 1;
}

int readPngImage(const char* path, int* width, int* height, std::vector<unsigned char>* rgb)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        logMessage("ERROR: could not read %s: %s\n", path, image.message);
        return 0;
    }
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        logMessage("ERROR: could not read %s: %s\n", path, image.message);
        png_image_free(&image);
        return 0;
    }
    *width = (int)image.width;
    *height = (int)image.height;
    return 1;
}
