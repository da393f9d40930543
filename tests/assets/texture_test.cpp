/*
 * Runs the texture loaders against a live GL context and checks what ends up in GL memory. A
 * typical test builds an image file in memory, writes it to the working directory, loads it by
 * path and reads the texels back through GL to compare them byte for byte. JPEG is lossy, so its
 * expected texels come from libjpeg's own decode of the same file, flipped to GL's row order.
 * Refusals are checked by the result -1, an output target that keeps its old value, and the log
 * text. The log is shared and accumulates, so tests clear it before the load whose messages they
 * judge.
 */
#include <GL/glew.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <jpeglib.h>

#include "assets/texture.h"
#include "support/gl_context.h"
#include "tga/tga_fixture.h"

namespace {

//----------------------------------------------------------------------------------
// Helpers: JPEG files made here, libjpeg's own decode of them, GL read-back
//----------------------------------------------------------------------------------

// Rows top first, components 1 (grey) or 3 (RGB).
Bytes encodeJpeg(int width, int height, int components, const Bytes& pixels, int quality = 100)
{
    jpeg_compress_struct encoder;
    // The error manager is referenced by the encoder, so it has to outlive it. The standard
    // handler ends the process on a fatal error, so a bad size or component count here stops the
    // whole test run instead of failing one test.
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    // With a null buffer and size 0, jpeg_mem_dest allocates the output itself with malloc and
    // replaces it as the file grows.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &out, &size);
    encoder.image_width = JDIMENSION(width);
    encoder.image_height = JDIMENSION(height);
    encoder.input_components = components;
    encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are derived from in_color_space, so it must be set first. They also reset the
    // quantisation tables, so the quality has to come after them.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        // libjpeg takes non-const rows but only reads them when compressing, hence the cast. For 3
        // x 2 RGB, scanline 1 starts at byte 1 * 3 * 3 = 9. The size_t widens the product before
        // it can overflow int.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(encoder.next_scanline) * width * components);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // The final address and length are stored in out and size by jpeg_finish_compress, so the copy
    // must come after it. The malloc buffer belongs to the caller and is released with free, not
    // delete.
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// libjpeg's decode with default settings: rows top first, its own components.
Bytes referenceDecode(const Bytes& file, int* components)
{
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, file.data(), static_cast<unsigned long>(file.size()));
    // Output size and component count are settled by jpeg_start_decompress, so the buffer below
    // can't be sized before that call. Grey files stay at 1 component, RGB ones come back as 3.
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    *components = decoder.output_components;
    const size_t stride = size_t(decoder.output_width) * decoder.output_components;
    Bytes pixels(stride * decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        // output_scanline advances with the rows delivered, so it serves both as the loop
        // condition and as the place to store the next row. Rows are packed without padding.
        JSAMPROW row = pixels.data() + stride * decoder.output_scanline;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return pixels;
}

// Top-first samples of 1 or 3 components as the texture should hold them: bottom row
// first, (g, g, g, 0) or (r, g, b, 0).
Bytes expectedJpegTexels(const Bytes& topFirst, int width, int height, int components)
{
    // Grey 3 x 2 samples {10, 20, 30, 200, 210, 220}: the loop starts with row 1, whose first
    // sample is at (1 * 3 + 0) * 1 = 3, so the output begins 200, 200, 200, 0 and value 10 lands
    // at byte 12.
    Bytes out;
    for (int row = height - 1; row >= 0; --row)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = topFirst.data() + (size_t(row) * width + x) * components;
            out.push_back(p[0]);
            out.push_back(components == 1 ? p[0] : p[1]);
            out.push_back(components == 1 ? p[0] : p[2]);
            out.push_back(0);
        }
    return out;
}

// One mipmap level as read back from GL: 4 bytes per texel, row 0 first, no row padding, so texel
// (x, y) starts at (y * width + x) * 4.
struct Texels {
    int width = 0;
    int height = 0;
    Bytes rgba;
};

// Two targets are needed because a cube map is bound as GL_TEXTURE_CUBE_MAP while its images are
// queried face by face. For 2D textures both are the same. The texture stays bound afterwards.
Texels readTexels(GLenum bindTarget, GLenum imageTarget, Texture texture, int level = 0)
{
    Texels t;
    glBindTexture(bindTarget, GLuint(texture));
    glGetTexLevelParameteriv(imageTarget, level, GL_TEXTURE_WIDTH, &t.width);
    glGetTexLevelParameteriv(imageTarget, level, GL_TEXTURE_HEIGHT, &t.height);
    t.rgba.resize(size_t(t.width) * t.height * 4);
    // Makes the row packing independent of the current GL state: with an alignment of 8, a 3-texel
    // row of 12 bytes would be padded to 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A level that doesn't exist reports size 0 x 0. It then yields empty texels, so callers that
    // index into rgba should check for that first.
    if (!t.rgba.empty())
        glGetTexImage(imageTarget, level, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    return t;
}

Texels readTexels2D(Texture texture, int level = 0)
{
    return readTexels(GL_TEXTURE_2D, GL_TEXTURE_2D, texture, level);
}

GLint texParameter(GLenum target, Texture texture, GLenum name)
{
    // If the query fails, GL leaves value alone and 0 is returned, which equals none of the wrap
    // or filter constants the tests expect.
    GLint value = 0;
    glBindTexture(target, GLuint(texture));
    glGetTexParameteriv(target, name, &value);
    return value;
}

// Searches everything logged since the last clearLog, so a message from an earlier load in the
// same test also counts.
bool logHas(const std::string& text)
{
    return readLog().find(text) != std::string::npos;
}

TgaFixture tga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, Bytes data, uint8_t descriptor = 0)
{
    // The colour map fields keep the fixture's defaults; colour-mapped cases fill them in
    // afterwards. In the descriptor, the low four bits give the number of alpha bits and 0x20
    // marks a top-left origin.
    TgaFixture f;
    f.imageType = type;
    f.width = width;
    f.height = height;
    f.depth = depth;
    f.descriptor = descriptor;
    f.data = std::move(data);
    return f;
}

// Arguments are in file order, blue first: solidBgr(n, 30, 20, 10) reads back from GL as 10, 20,
// 30.
Bytes solidBgr(int count, uint8_t b, uint8_t g, uint8_t r)
{
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.insert(out.end(), {b, g, r});
    return out;
}

// Clears the log after the base set-up, so messages from that stage can't upset tests that expect
// an empty or an exact log.
class TextureTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        clearLog();
    }
};

//----------------------------------------------------------------------------------
// TGA textures: what each kind of file becomes
//----------------------------------------------------------------------------------

TEST_F(TextureTest, TgaFilesBecomeRgbaTexels)
{
    struct Case {
        const char* name;
        TgaFixture file;
        int width, height;
        Bytes texels; // row 0 first
    };
    // The map has three entries, so index 9 points past its end. That pixel is expected as 0, 0,
    // 0, 0 rather than as whatever follows the map in memory.
    TgaFixture mapped = tga(1, 4, 1, 8, {0, 1, 2, 9});
    mapped.mapType = 1;
    mapped.mapLength = 3;
    mapped.mapEntryBits = 24;
    mapped.map = {10, 20, 30, 40, 50, 60, 70, 80, 90}; // b, g, r
    // In an RLE packet the high bit marks a run and the low seven bits hold its length less one:
    // 0x82 is 2 + 1 = 3 pixels.
    TgaFixture mapped16 = tga(9, 3, 1, 8, {0x82, 0});  // a run of three index-0 pixels
    mapped16.mapType = 1;
    mapped16.mapIndex = 0;
    mapped16.mapLength = 1;
    mapped16.mapEntryBits = 16;
    mapped16.map = {0x1F, 0x7C};                                                    // 0x7C1F: red 31, green 0, blue 31
    const Bytes pixels32 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}; // b, g, r, a

    // Worked values: RLE byte 0x85 is a run of 6 pixels, which crosses from the first row of 3
    // into the second. The 16-bit pixel 0x83E0 is full green with the top bit set, so alpha is
    // 255, while 0x7C00 is red with alpha 0. The 15-bit pixel 0x4210 has 16 in each channel,
    // widened as 16 * 8 + 16 / 4 = 132. In the 32-bit case without alpha bits, the stored 99 must
    // not reach the texture.
    Case cases[] = {
        {"24-bit raw: alpha 0",
         tga(2, 3, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}),
         3,
         2,
         {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 0, 15, 14, 13, 0, 18, 17, 16, 0}},
        {"32-bit with 8 alpha bits keeps alpha",
         tga(2, 2, 2, 32, pixels32, 8),
         2,
         2,
         {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
        {"32-bit RLE with alpha",
         tga(10, 2, 2, 32, rleEncode(pixels32, 4, 2, false), 8),
         2,
         2,
         {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16}},
        {"32-bit without alpha bits: alpha 0",
         tga(2, 2, 1, 32, {1, 2, 3, 99, 4, 5, 6, 99}),
         2,
         1,
         {3, 2, 1, 0, 6, 5, 4, 0}},
        {"24-bit RLE across rows", tga(10, 3, 2, 24, {0x85, 1, 2, 3}), 3, 2, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0,
                                                                              3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0}},
        {"16-bit with an alpha bit",
         tga(2, 4, 1, 16, {0x00, 0x7C, 0xE0, 0x83, 0x1F, 0x00, 0xFF, 0xFF}, 1),
         4,
         1,
         {255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255}},
        {"15-bit: 5 bits widened, alpha 0",
         tga(2, 2, 1, 15, {0x10, 0x42, 0xFF, 0x7F}),
         2,
         1,
         {132, 132, 132, 0, 255, 255, 255, 0}},
        {"greyscale: g, g, g, 0", tga(3, 2, 1, 8, {7, 250}), 2, 1, {7, 7, 7, 0, 250, 250, 250, 0}},
        {"colour-mapped: map applied, unknown index black",
         mapped,
         4,
         1,
         {30, 20, 10, 0, 60, 50, 40, 0, 90, 80, 70, 0, 0, 0, 0, 0}},
        {"colour-mapped RLE with 16-bit entries", mapped16, 3, 1, {255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0}},
        {"top-left origin uploads in file order",
         tga(2, 1, 2, 24, {1, 1, 1, 2, 2, 2}, 0x20),
         1,
         2,
         {1, 1, 1, 0, 2, 2, 2, 0}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = "texture" + std::to_string(index++) + ".tga";
        writeBytes(path, tgaFileBytes(c.file));
        Texture target = 0;
        Texture texture = loadTgaTexture(&target, path.c_str());
        // An assertion rather than an expectation, as reading back name -1 or 0 would tell
        // nothing. The next check requires the target to receive the same name that is returned.
        ASSERT_GT(texture, 0);
        EXPECT_EQ(target, texture);
        Texels t = readTexels2D(texture);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.rgba, c.texels);
        freeTexture(&target);
    }
    // The log isn't cleared between cases, so this one check covers the whole table.
    EXPECT_FALSE(logHas("GL ERROR")) << readLog();
}

TEST_F(TextureTest, SamplerStateAndFullMipmapChain)
{
    // In a single-colour picture every averaged level keeps that colour, so one expected texel is
    // right for the full chain.
    writeBytes("mips.tga", tgaFileBytes(tga(2, 16, 8, 24, solidBgr(16 * 8, 30, 20, 10))));
    Texture texture = loadTgaTexture(nullptr, "mips.tga");
    ASSERT_GT(texture, 0);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // Each side halves, rounding down but never below 1: 16 x 8 needs five levels to reach 1 x 1.
    const int sizes[][2] = {{16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int level = 0; level < 5; ++level) {
        SCOPED_TRACE(level);
        Texels t = readTexels2D(texture, level);
        EXPECT_EQ(t.width, sizes[level][0]);
        EXPECT_EQ(t.height, sizes[level][1]);
        // Guards the next line, which takes the first four bytes and would run past the end of an
        // empty level.
        ASSERT_FALSE(t.rgba.empty());
        EXPECT_EQ(Bytes(t.rgba.begin(), t.rgba.begin() + 4), Bytes({10, 20, 30, 0}));
    }
    // Frees through a copy to pin down that freeTexture deletes the GL object but leaves the
    // variable's value alone. A freed handle therefore still holds its old number.
    Texture name = texture;
    freeTexture(&name);
    EXPECT_EQ(name, texture);
    EXPECT_FALSE(glIsTexture(GLuint(texture)));
    EXPECT_FALSE(logHas("GL ERROR")) << readLog();
}

//----------------------------------------------------------------------------------
// JPEG textures
//----------------------------------------------------------------------------------

TEST_F(TextureTest, JpegGreyAndRgbExpandWithAlphaZeroBottomRowFirst)
{
    // The 3 x 2 pictures are smaller than a JPEG block and differ between their rows, so both a
    // missing flip and wrong handling of padded edges show up. Flat 8 x 8 fills exactly one block.
    struct Case {
        const char* name;
        int width, height, components;
        Bytes pixels; // top row first
    } cases[] = {
        {"grey 3 x 2, rows swapped", 3, 2, 1, {10, 20, 30, 200, 210, 220}},
        {"RGB 3 x 2, rows swapped", 3, 2, 3, {250, 0, 0, 250, 0, 0, 250, 0, 0, 0, 0, 250, 0, 0, 250, 0, 0, 250}},
        {"grey 8 x 8 flat", 8, 8, 1, Bytes(64, 77)},
        {"RGB 16 x 16", 16, 16, 3, patternPixels(16, 16, 3)},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = encodeJpeg(c.width, c.height, c.components, c.pixels);
        std::string path = "picture" + std::to_string(index++) + ".jpg";
        writeBytes(path, file);
        int components = 0;
        Bytes reference = referenceDecode(file, &components);
        // If libjpeg returned another component count, the expected texels below would be built
        // with the wrong stride.
        ASSERT_EQ(components, c.components);
        // Starts at -1 so that the check on target proves the loader wrote to it.
        Texture target = -1;
        Texture texture = loadJpegTexture(&target, path.c_str());
        ASSERT_GT(texture, 0);
        EXPECT_EQ(target, texture);
        Texels t = readTexels2D(texture);
        EXPECT_EQ(t.width, c.width);
        EXPECT_EQ(t.height, c.height);
        EXPECT_EQ(t.rgba, expectedJpegTexels(reference, c.width, c.height, components));
        freeTexture(&target);
    }
    // Row 0 of the 3 x 2 grey picture is its bottom row, near 200.
    Texture texture = loadJpegTexture(nullptr, "picture0.jpg");
    // These numbers don't depend on referenceDecode or expectedJpegTexels, so a flip mistake
    // shared by helper and loader would still be caught. Byte 12 is the start of row 1: 3 texels *
    // 4 bytes. The margin of 3 allows for JPEG loss.
    Texels t = readTexels2D(texture);
    EXPECT_NEAR(t.rgba[0], 200, 3);
    EXPECT_NEAR(t.rgba[12], 10, 3);
    EXPECT_EQ(texParameter(GL_TEXTURE_2D, texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // Level 1 of a picture 3 wide is 3 / 2 = 1 wide, which shows that mipmaps exist for odd sizes
    // as well.
    EXPECT_EQ(readTexels2D(texture, 1).width, 1);
    freeTexture(&texture);
    EXPECT_FALSE(logHas("GL ERROR")) << readLog();
}

TEST_F(TextureTest, JpegLongerThanThreeMebibytesIsReadWhole)
{
    const int width = 2048, height = 1024;
    // Raw size is 2048 * 1024 * 3 = 6 MiB. Noise hardly compresses, which keeps the encoded file
    // above 3 MiB.
    Bytes noise(size_t(width) * height * 3);
    unsigned seed = 7;
    for (uint8_t& v : noise) {
        // The fixed seed gives the same file in every run, and unsigned overflow wraps by
        // definition. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        seed = seed * 1664525u + 1013904223u;
        v = uint8_t(seed >> 24);
    }
    Bytes file = encodeJpeg(width, height, 3, noise);
    ASSERT_GT(file.size(), size_t(3145728)) << "the fixture must be longer than 3 MiB";
    writeBytes("large.jpg", file);
    int components = 0;
    Bytes reference = referenceDecode(file, &components);
    Texture texture = loadJpegTexture(nullptr, "large.jpg");
    ASSERT_GT(texture, 0);
    Texels t = readTexels2D(texture);
    ASSERT_EQ(t.width, width);
    ASSERT_EQ(t.height, height);
    // Row 0 is the last row decoded, the part a cut file would miss.
    Bytes expected = expectedJpegTexels(reference, width, height, 3);
    EXPECT_TRUE(t.rgba == expected);
    // libjpeg treats missing image data as a warning and still delivers a full-size picture, so a
    // file read only in part would show up here and in the texels, not as a failed load.
    EXPECT_FALSE(logHas("Premature end")) << readLog();
    freeTexture(&texture);
}

TEST_F(TextureTest, BrokenJpegsAreLoggedAndSurvived)
{
    Bytes good = encodeJpeg(64, 64, 3, patternPixels(64, 64, 3));
    // Cut halfway through the entropy-coded data, after the start-of-scan marker.
    size_t scan = 0;
    // FF DA is the start-of-scan marker. Testing scan + 1 keeps the two-byte look-ahead inside the
    // file, and the assertion below fails if no marker was found.
    while (scan + 1 < good.size() && !(good[scan] == 0xFF && good[scan + 1] == 0xDA))
        ++scan;
    ASSERT_LT(scan + 1, good.size());
    // Half of what follows the marker is kept: with the scan at byte 600 of a 1000-byte file, the
    // cut is at 600 + 400 / 2 = 800.
    const size_t cut = scan + (good.size() - scan) / 2;
    Bytes garbage(400);
    // A fixed pattern starting 11, 48, which isn't the FF D8 that opens a JPEG file.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 37 + 11);
    // makesTexture separates the two outcomes: data that ends within the scan is a libjpeg warning
    // and still gives a picture, while a broken or absent header is fatal and gives no texture.
    struct Case {
        const char* name;
        const char* path;
        Bytes bytes;
        bool makesTexture;
        const char* logged;
    } cases[] = {
        {"cut in the middle of the image data", "truncated.jpg", Bytes(good.begin(), good.begin() + cut), true,
         "Premature end of JPEG file"},
        {"cut inside the header", "header.jpg", Bytes(good.begin(), good.begin() + 100), false,
         "JPEG file <header.jpg>: "},
        {"garbage", "garbage.jpg", garbage, false, "JPEG file <garbage.jpg>: Not a JPEG file"},
        {"empty file", "empty.jpg", {}, false, "JPEG file <empty.jpg>: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        writeBytes(c.path, c.bytes);
        // 42 is neither a failure value nor 0, so it shows whether a failed load wrote to the
        // target.
        Texture target = 42;
        Texture texture = loadJpegTexture(&target, c.path);
        if (c.makesTexture) {
            EXPECT_GT(texture, 0);
            EXPECT_EQ(target, texture);
            freeTexture(&target);
        } else {
            EXPECT_EQ(texture, -1);
            EXPECT_EQ(target, 42);
        }
        EXPECT_TRUE(logHas(c.logged)) << readLog();
        // The expected text of the truncated case has no path in it, so this separately requires
        // the message to name its file.
        EXPECT_TRUE(logHas(std::string("<") + c.path + ">")) << readLog();
    }
}

//----------------------------------------------------------------------------------
// Choice of reader, missing and oversized files
//----------------------------------------------------------------------------------

TEST_F(TextureTest, LoadTextureChoosesTheReaderByExtension)
{
    const Bytes tgaFile = tgaFileBytes(tga(2, 1, 1, 24, {1, 2, 3}));
    const Bytes jpegFile = encodeJpeg(8, 8, 1, Bytes(64, 128));
    // A directory whose name ends in .tga, for the last case: the dot belongs to the folder, so
    // the file itself has no extension. With -p, a folder left from an earlier run is no error.
    std::system("mkdir -p folder.tga");
    // The table fixes the choice: .tga in either case and .txt go to the TGA reader, while .jpeg,
    // .png and names without an extension go to the JPEG reader. The two mismatched files fail,
    // and the wording of the log tells which reader refused them.
    struct Case {
        const char* path;
        bool tgaContent;
        bool loads;
        const char* logged; // proves which reader saw the file
    } cases[] = {
        {"picture.TGA", true, true, nullptr},
        {"notes.txt", true, true, nullptr},
        {"picture.jpeg", false, true, nullptr},
        {"picture.png", false, true, nullptr},
        {"tga-as.png", true, false, "JPEG file <tga-as.png>: Not a JPEG file"},
        {"jpeg-as.txt", false, false, "Can't read TGA file <jpeg-as.txt>"},
        {"noextension", false, true, nullptr},
        {"folder.tga/picture", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        clearLog();
        writeBytes(c.path, c.tgaContent ? tgaFile : jpegFile);
        Texture target = 0;
        Texture texture = loadTexture(&target, c.path);
        if (c.loads) {
            EXPECT_GT(texture, 0);
            EXPECT_EQ(target, texture);
            // The TGA fixture is 1 texel wide and the JPEG 8, so the width proves that the right
            // content was decoded.
            EXPECT_EQ(readTexels2D(texture).width, c.tgaContent ? 1 : 8);
            freeTexture(&target);
        } else {
            EXPECT_EQ(texture, -1);
            EXPECT_EQ(target, 0);
        }
        if (c.logged) {
            EXPECT_TRUE(logHas(c.logged)) << readLog();
        }
    }
}

TEST_F(TextureTest, MissingFilesLeaveTargetsAsTheyWere)
{
    // Both values that stand for no texture are tried, as a failed load must not turn one into the
    // other.
    struct Case {
        const char* path;
        Texture before;
    } cases[] = {{"missing.tga", 0}, {"missing.tga", -1}, {"missing.jpg", 0}, {"missing.jpg", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.before));
        clearLog();
        Texture target = c.before;
        EXPECT_EQ(loadTexture(&target, c.path), -1);
        EXPECT_EQ(target, c.before);
        // Compares the whole log, so a second message about the same missing file would fail the
        // test too.
        EXPECT_EQ(readLog(), std::string("Can't find file <") + c.path + ">\n");
    }
}

TEST_F(TextureTest, ImagesLargerThanATextureAreRefused)
{
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    ASSERT_GT(maxSize, 0);
    // TGA stores its width in 16 bits, so maxSize + 1 has to be at most 65535 or the cast below
    // would wrap to a small, valid width.
    ASSERT_LT(maxSize, 65535);
    // Only the header: nothing past it may be read or allocated.
    writeBytes("wide.tga", tgaFileBytes(tga(2, uint16_t(maxSize + 1), 1, 24, {})));
    // A width of 0 is refused by the same message as one that is too large.
    writeBytes("empty.tga", tgaFileBytes(tga(2, 0, 4, 24, {})));
    // libjpeg has to encode this picture for real, so it is one grey row high to stay cheap.
    writeBytes("wide.jpg", encodeJpeg(maxSize + 1, 1, 1, Bytes(size_t(maxSize + 1), 9), 50));
    for (const char* path : {"wide.tga", "empty.tga", "wide.jpg"}) {
        SCOPED_TRACE(path);
        clearLog();
        Texture target = 5;
        EXPECT_EQ(loadTexture(&target, path), -1);
        EXPECT_EQ(target, 5);
        EXPECT_TRUE(logHas(std::string("Can't use image <") + path + ">")) << readLog();
    }
}

// Frame header of a small baseline JPEG rewritten to declare another size.
Bytes withDeclaredSize(Bytes jpeg, uint16_t width, uint16_t height)
{
    // After the marker FF C0 come two length bytes and one precision byte, so height starts at
    // offset 5 and width at 7, high byte first: 16384 is stored as 0x40, 0x00. The bound i + 8
    // keeps the last write inside the file. The jpeg is taken by value, so the caller's bytes stay
    // as they were.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return jpeg;
        }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

TEST_F(TextureTest, PicturesBeyondTheMemoryBudgetAreRefusedFromTheirHeader)
{
    // llvmpipe takes 16384 per side: these fit the GL limit, not the budget of 256 MiB.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // On a smaller limit the per-side check would refuse these files first and the budget would go
    // untested.
    ASSERT_GE(maxSize, 16384);
    Bytes small = encodeJpeg(8, 8, 3, Bytes(8 * 8 * 3, 7), 50);
    writeBytes("huge.jpg", withDeclaredSize(small, 16384, 16384));
    writeBytes("huge.tga", tgaFileBytes(tga(2, 16384, 16384, 24, {})));
    writeBytes("over.tga", tgaFileBytes(tga(2, 16384, 4097, 24, {})));
    // Exactly the budget: past the size checks, then refused by the reader as cut short.
    writeBytes("budget.tga", tgaFileBytes(tga(2, 16384, 4096, 24, {})));
    // Pixels count as 4 bytes each, whatever the file's depth. 16384 * 16384 * 4 is 1024 MiB and
    // 16384 * 4096 * 4 is exactly 256 MiB, which is allowed. One more row adds 64 KiB: that is
    // over the budget, yet the message still shows 256 because it rounds down to whole MiB.
    struct Case {
        const char* path;
        const char* logged;
    } cases[] = {
        {"huge.jpg", "Can't use image <huge.jpg>: 16384 x 16384 pixels take 1024 MiB, a picture may take 256 MiB\n"},
        {"huge.tga", "Can't use image <huge.tga>: 16384 x 16384 pixels take 1024 MiB, a picture may take 256 MiB\n"},
        {"over.tga", "Can't use image <over.tga>: 16384 x 4097 pixels take 256 MiB, a picture may take 256 MiB\n"},
        {"budget.tga", "Can't read TGA file <budget.tga>: Read failed\n"},
    };
    for (const Case& c : cases) {
        clearLog();
        Texture target = 5;
        EXPECT_EQ(loadTexture(&target, c.path), -1) << c.path;
        EXPECT_EQ(target, 5);
        EXPECT_TRUE(logHas(c.logged)) << readLog();
    }
}

TEST_F(TextureTest, UnreadableTgaIsLoggedWithItsPath)
{
    Bytes file = tgaFileBytes(tga(2, 4, 4, 24, solidBgr(16, 1, 2, 3)));
    // The header still declares 4 x 4 pixels, so the size is accepted and the failure comes from
    // reading the pixel data.
    file.resize(file.size() - 5);
    writeBytes("short.tga", file);
    Texture target = 3;
    EXPECT_EQ(loadTgaTexture(&target, "short.tga"), -1);
    EXPECT_EQ(target, 3);
    EXPECT_TRUE(logHas("Can't read TGA file <short.tga>: Read failed")) << readLog();
}

//----------------------------------------------------------------------------------
// Cube maps
//----------------------------------------------------------------------------------

const uint8_t FACE_COLOURS[6][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {9, 99, 199}};

// Writes prefix0.tga to prefix5.tga, the names a "prefix%i.tga" pattern expands to. Existing files
// are overwritten, which lets tests replace single faces afterwards. Colours are listed as r, g, b
// and passed on in file order b, g, r.
void writeFaces(const char* prefix, int size)
{
    for (int face = 0; face < 6; ++face) {
        const uint8_t* c = FACE_COLOURS[face];
        writeBytes(std::string(prefix) + std::to_string(face) + ".tga",
                   tgaFileBytes(tga(2, uint16_t(size), uint16_t(size), 24, solidBgr(size * size, c[2], c[1], c[0]))));
    }
}

TEST_F(TextureTest, CubeMapFromSixFacesWithOpaqueAlpha)
{
    writeFaces("sky", 2);
    Texture target = -1;
    Texture cube = loadCubeTexture(&target, "sky%i.tga");
    ASSERT_GT(cube, 0);
    EXPECT_EQ(target, cube);
    // Pins down that unit 0 is the active one after the load, since code that binds textures next
    // would otherwise affect another unit.
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        // The six face targets are consecutive constants starting at positive X, so face number
        // and target line up. The six colours differ, so swapped faces are noticed.
        Texels t = readTexels(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, cube);
        EXPECT_EQ(t.width, 2);
        Bytes expected;
        // Alpha is 255 here, unlike the 2D loaders, which give 0 for the same 24-bit files.
        for (int i = 0; i < 4; ++i)
            expected.insert(expected.end(), {FACE_COLOURS[face][0], FACE_COLOURS[face][1], FACE_COLOURS[face][2], 255});
        EXPECT_EQ(t.rgba, expected);
    }
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, cube, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, cube, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, cube, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, cube, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(texParameter(GL_TEXTURE_CUBE_MAP, cube, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    freeTexture(&target);
}

TEST_F(TextureTest, CubeMapFailuresLeaveTheTarget)
{
    writeFaces("gap", 2);
    // Faces 0 to 2 remain, so the gap comes up in the middle of the set and not at the first face.
    std::remove("gap3.tga");
    writeFaces("mixed", 2);
    writeBytes("mixed4.tga", tgaFileBytes(tga(2, 4, 4, 24, solidBgr(16, 1, 2, 3))));
    writeFaces("flat", 2);
    // The odd one is face 0, which has no earlier face to differ from, so it is the rule that
    // faces be square that refuses it.
    writeBytes("flat0.tga", tgaFileBytes(tga(2, 4, 2, 24, solidBgr(8, 1, 2, 3))));
    // 60 letters plus "0.tga" make a path of 65 characters, over the limit of 63.
    const std::string longPattern = std::string(60, 'x') + "%i.tga";
    struct Case {
        const char* name;
        std::string pattern;
        const char* logged;
    } cases[] = {
        {"a missing face", "gap%i.tga", "Can't find file <gap3.tga>"},
        {"faces of different sizes", "mixed%i.tga", "Can't use cube map face <mixed4.tga>"},
        {"a face that is not square", "flat%i.tga", "Can't use cube map face <flat0.tga>"},
        {"a face path past 63 characters", longPattern, "face path longer than 63 characters"},
        {"a pattern without the face number", "sky.tga", "Can't use cube map pattern <sky.tga>"},
        {"a pattern asking for a string", "%s%i.tga", "Can't use cube map pattern <%s%i.tga>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        // Learns which name GL hands out next by generating one and giving it back. If the loader
        // created a cube map under that name and failed to delete it, glIsTexture would report it
        // below. This relies on the driver reusing freed names.
        GLuint before = 0;
        glGenTextures(1, &before); // the next name the loader would take
        glDeleteTextures(1, &before);
        Texture target = 7;
        EXPECT_EQ(loadCubeTexture(&target, c.pattern.c_str()), -1);
        EXPECT_EQ(target, 7);
        EXPECT_TRUE(logHas(c.logged)) << readLog();
        EXPECT_FALSE(glIsTexture(before)) << "the half-made cube map is deleted";
    }
}

//----------------------------------------------------------------------------------
// The production's own files
//----------------------------------------------------------------------------------

TEST_F(TextureTest, EveryTextureOfTheProductionDataLoads)
{
    std::error_code error;
    // The error_code overload reports a missing directory without throwing, so a checkout without
    // generated data skips the test instead of failing it.
    std::filesystem::directory_iterator dir(TEST_DATA_DIR, error);
    if (error)
        GTEST_SKIP() << "no generated data in " << TEST_DATA_DIR;
    int loaded = 0;
    for (const auto& entry : dir) {
        std::string extension = entry.path().extension().string();
        // Lower-cases the extension so that .TGA or .JPG files are included. The cast matters
        // because std::tolower is undefined for negative char values.
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".tga" && extension != ".jpg" && extension != ".jpeg")
            continue;
        std::string path = entry.path().string();
        SCOPED_TRACE(path);
        clearLog();
        Texture texture = loadTexture(nullptr, path.c_str());
        EXPECT_GT(texture, 0);
        // Stricter than getting a texture: a truncated JPEG would still load but leave a warning
        // in the log.
        EXPECT_EQ(readLog(), "");
        Texels t = readTexels2D(texture);
        EXPECT_GT(t.width, 0);
        freeTexture(&texture);
        ++loaded;
    }
    // Skips when the directory has no matching file, so an empty data set isn't reported as a
    // pass.
    if (loaded == 0)
        GTEST_SKIP() << "no textures in " << TEST_DATA_DIR;
}

TEST_F(TextureTest, FreeingNothingIsQuiet)
{
    // Both values that mean no texture must be accepted, kept unchanged and logged nowhere, so
    // callers may free a target whose load failed.
    for (Texture none : {-1, 0}) {
        Texture target = none;
        freeTexture(&target);
        EXPECT_EQ(target, none);
    }
    EXPECT_EQ(readLog(), "");
}

} // namespace
