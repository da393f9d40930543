/*
 * Compares the mipmap chains made by uploadMipmapChain and loadTexture with those glGenerateMipmap
 * makes from the same level 0. Pictures of seeded noise, or the textures in the data folder, go
 * through both ways, are read back from GL level by level and are reduced to their largest channel
 * difference. The fixture limits this to one driver, because other drivers may filter differently.
 * The last two tests need no GL and check the side lengths and the filter weights directly.
 */
#include <GL/glew.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assets/mipmaps.h"
#include "assets/texture.h"
#include "support/gl_context.h"

namespace {

typedef std::vector<uint8_t> Bytes;

typedef TextureLevel Level;

// Fills level 0 and leaves the texture bound. Callers rely on that binding, because
// glGenerateMipmap and uploadMipmapChain are not told a texture name. The caller deletes the
// texture.
GLuint newTexture(const Bytes& pixels, int width, int height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return name;
}

// The chain glGenerateMipmap makes of level 0 of pixels, and the one uploadMipmapChain makes.
void bothChains(const Bytes& pixels, int width, int height, std::vector<Level>* driver, std::vector<Level>* ours)
{
    GLuint a = newTexture(pixels, width, height);
    glGenerateMipmap(GL_TEXTURE_2D);
    *driver = readTextureLevels(a);
    GLuint b = newTexture(pixels, width, height);
    ASSERT_EQ(uploadMipmapChain(pixels.data(), width, height), 1);
    *ours = readTextureLevels(b);
    glDeleteTextures(1, &a);
    glDeleteTextures(1, &b);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// mt19937 gives the same sequence for a seed everywhere, so a failing size can be repeated with
// the same pixels.
Bytes noise(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes pixels(size_t(width) * height * 4);
    for (uint8_t& p : pixels)
        p = uint8_t(random());
    return pixels;
}

// Largest difference of one channel over all levels below level 0; 256 when the chains
// differ in shape.
int largestDifference(const std::vector<Level>& a, const std::vector<Level>& b)
{
    // A channel can differ by 255 at most, so 256 fails both the exact checks and those that allow
    // one step.
    if (a.size() != b.size())
        return 256;
    int largest = 0;
    for (size_t l = 1; l < a.size(); ++l) {
        if (a[l].width != b[l].width || a[l].height != b[l].height)
            return 256;
        for (size_t i = 0; i < a[l].rgba.size(); ++i) {
            int d = std::abs(int(a[l].rgba[i]) - int(b[l].rgba[i]));
            largest = d > largest ? d : largest;
        }
    }
    return largest;
}

class MipmapTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        const char* renderer = (const char*)glGetString(GL_RENDERER);
        // Other drivers filter their own way; the chains are only comparable on this one.
        if (!renderer || !std::strstr(renderer, "llvmpipe"))
            GTEST_SKIP() << "glGenerateMipmap is compared on llvmpipe only, not " << (renderer ? renderer : "?");
    }
};

TEST_F(MipmapTest, ChainIsTheDriversAtEveryLevel)
{
    // Sides of the production's textures and pictures, and small ones down to a single row.
    const int exact[][2] = {{512, 512},   {1280, 720}, {1024, 512},  {2048, 1024}, {64, 64},
                            {1024, 2304}, {256, 256},  {1024, 1024}, {512, 1024},  {2, 2},
                            {2, 1},       {1, 2},      {1, 64},      {64, 1},      {45, 5}};
    for (const auto& size : exact) {
        // Sides are halved with rounding down and stop at 1, so 45x5 goes through 22x2, 11x1, 5x1
        // and 2x1 to 1x1. The trace names the size in a failure.
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        std::vector<Level> driver, ours;
        bothChains(noise(size[0], size[1], unsigned(size[0] * 7 + size[1])), size[0], size[1], &driver, &ours);
        EXPECT_EQ(largestDifference(driver, ours), 0);
    }
}

TEST_F(MipmapTest, OddSidesStayWithinOneStepOfTheDriver)
{
    // The driver places texel centres with its own float rounding, which now and then picks
    // the neighbouring 1/256 weight; never more than one step of a channel.
    for (int width = 1; width <= 67; width += 3)
        for (int height : {1, 3, 7, 33}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            std::vector<Level> driver, ours;
            bothChains(noise(width, height, unsigned(width * 131 + height)), width, height, &driver, &ours);
            EXPECT_LE(largestDifference(driver, ours), 1);
        }
    // A longer run of odd sides, where small errors could add up: the width goes 231, 115, 57, 28,
    // 14, 7, 3, 1.
    std::vector<Level> driver, ours;
    bothChains(noise(231, 7, 5), 231, 7, &driver, &ours);
    EXPECT_LE(largestDifference(driver, ours), 1);
}

TEST_F(MipmapTest, ProductionTexturesLoadWithTheDriversChain)
{
    std::error_code error;
    std::filesystem::directory_iterator dir(TEST_DATA_DIR, error);
    if (error)
        GTEST_SKIP() << "no generated data in " << TEST_DATA_DIR;
    int compared = 0;
    for (const auto& entry : dir) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (extension != ".tga" && extension != ".jpg")
            continue;
        std::string path = entry.path().string();
        SCOPED_TRACE(path);
        Texture loaded = loadTexture(nullptr, path.c_str());
        ASSERT_GT(loaded, 0);
        std::vector<Level> ours = readTextureLevels(GLuint(loaded));
        ASSERT_FALSE(ours.empty());
        // The driver starts from level 0 as loadTexture left it, so differences in decoding the
        // file cannot enter; what is compared is the filtering alone.
        GLuint reference = newTexture(ours[0].rgba, ours[0].width, ours[0].height);
        glGenerateMipmap(GL_TEXTURE_2D);
        std::vector<Level> driver = readTextureLevels(reference);
        EXPECT_EQ(largestDifference(driver, ours), 0);
        glDeleteTextures(1, &reference);
        freeTexture(&loaded);
        ++compared;
    }
    // Without this a folder that holds no textures would pass as if something had been compared.
    if (compared == 0)
        GTEST_SKIP() << "no textures in " << TEST_DATA_DIR;
}

TEST(MipmapSides, HalveDownToOne)
{
    const int cases[][2] = {{1, 1}, {2, 1}, {3, 1}, {5, 2}, {720, 360}, {45, 22}, {0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(mipSide(c[0]), c[1]) << c[0];
}

TEST(MipmapDownsample, FlatColourStaysFlat)
{
    // Weights add up to one at every position, so a flat picture keeps its value exactly.
    for (int width : {1, 2, 3, 45, 1280})
        for (int height : {1, 5, 720}) {
            Bytes src(size_t(width) * height * 4);
            for (size_t i = 0; i < src.size(); i += 4)
                std::memcpy(&src[i], "\xff\x80\x01\x7f", 4);
            int dw = mipSide(width), dh = mipSide(height);
            // Starts at zero, so a texel that downsampleLevel does not write fails the comparison.
            Bytes dst(size_t(dw) * dh * 4, 0);
            // Scratch space that the caller provides, two entries for a destination column and two
            // for a row.
            std::vector<int> xs(size_t(2 * dw)), ys(size_t(2 * dh));
            downsampleLevel(src.data(), width, height, dst.data(), dw, dh, xs.data(), ys.data());
            for (size_t i = 0; i < dst.size(); i += 4)
                ASSERT_EQ(std::memcmp(&dst[i], "\xff\x80\x01\x7f", 4), 0) << width << "x" << height << " at " << i;
        }
}

} // namespace
