// The pictures added onto the scenes (logo, title, credits) and the tall scrolling strip: text
// set with FreeType in DejaVu on black, with a soft glow, so that they read well when added.
#include "content_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "content_files.h"
#include "procedural.h"

namespace {

// The trailing slash matters, since openFont appends the bare file name to this.
constexpr const char* FONT_DIR = "/usr/share/fonts/truetype/dejavu/";

// Coverage mask the size of the picture; text is set into it, then coloured.
struct Mask {
    int width = 0, height = 0;
    // Row by row from the top, indexed y * width + x, from 0 (no ink) to 1 (full ink).
    std::vector<float> value;
};

// Must run before setText, which clips against the size set here and writes straight into value.
// The size_t cast makes the product size_t arithmetic rather than int.
void initMask(Mask& mask, int width, int height)
{
    mask.width = width;
    mask.height = height;
    mask.value.assign(size_t(width) * height, 0.0f);
}

// Null handles mean "not opened", which lets closeFont take a Font at any stage of opening.
struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Returns 1 on success and 0 on failure. A failure may leave the library open with no face, so the
// caller runs closeFont in both cases.
int openFont(Font& font, const char* file)
{
    std::string path = std::string(FONT_DIR) + file;
    // FreeType returns nonzero on error. The || stops before FT_New_Face if the library did not
    // start, as a face needs a live library.
    if (FT_Init_FreeType(&font.library) || FT_New_Face(font.library, path.c_str(), 0, &font.face)) {
        std::fprintf(stderr, "content: can't open the font <%s>\n", path.c_str());
        return 0;
    }
    return 1;
}

void closeFont(Font& font)
{
    // The face goes first: FT_Done_FreeType also destroys the faces of its library, so the other
    // order would free the face twice.
    if (font.face)
        FT_Done_Face(font.face);
    if (font.library)
        FT_Done_FreeType(font.library);
}

// Sums the advances of the glyphs with spacing between them but not after the last. Three glyphs
// of 20 pixels with spacing 4 give 3 * 24 - 4 = 68. Each byte is taken as one character code, so
// the text has to be plain ASCII.
int textWidth(Font& font, int size, const std::string& text, int spacing)
{
    FT_Set_Pixel_Sizes(font.face, 0, size);
    int width = 0;
    for (unsigned char ch : text) {
        if (FT_Load_Char(font.face, ch, FT_LOAD_DEFAULT))
            continue;
        // Advances are in 1/64 pixel; the shift drops the fraction, so 1312 (20.5 pixels) counts
        // as 20. setText steps its pen the same way, which keeps the centring true.
        width += int(font.face->glyph->advance.x >> 6) + spacing;
    }
    return width - spacing;
}

// Sets one line with its baseline at y, centred on x.
void setText(Mask& mask, Font& font, int size, const std::string& text, int x, int y, int spacing = 0)
{
    // Left end of the line: a width of 68 centred on 640 starts at 606.
    int pen = x - textWidth(font, size, text, spacing) / 2;
    FT_Set_Pixel_Sizes(font.face, 0, size);
    for (unsigned char ch : text) {
        if (FT_Load_Char(font.face, ch, FT_LOAD_RENDER))
            continue;
        // The face has one glyph slot, overwritten by the next load, so the bitmap is copied out
        // before the loop moves on.
        FT_GlyphSlot g = font.face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row) {
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                // bitmap_top counts upwards from the baseline while y grows downwards, hence the
                // minus: baseline 420 and top 150 put the first row at 270.
                int px = pen + g->bitmap_left + int(col), py = y - g->bitmap_top + int(row);
                if (px < 0 || py < 0 || px >= mask.width || py >= mask.height)
                    continue;
                float& v = mask.value[size_t(py) * mask.width + px];
                // Taking the larger value keeps overlapping glyphs within 1 where a sum would
                // exceed it. Rows are pitch bytes apart, which need not equal the width.
                v = std::max(v, g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0f);
            }
        }
        pen += int(g->advance.x >> 6) + spacing;
    }
}

// Box blur, three passes each way: close to a Gaussian.
Mask blurred(const Mask& in, int radius)
{
    // Rows are blurred from a into b and columns from b back into a, so no pass reads values it
    // has already overwritten.
    Mask a = in, b = in;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < a.height; ++y) {
            float sum = 0;
            // The window starts centred on pixel 0; positions outside repeat the edge pixel, so
            // the divisor stays 2 * radius + 1 everywhere.
            for (int x = -radius; x <= radius; ++x)
                sum += a.value[size_t(y) * a.width + std::clamp(x, 0, a.width - 1)];
            for (int x = 0; x < a.width; ++x) {
                b.value[size_t(y) * a.width + x] = sum / (2 * radius + 1);
                // Slides the window by one pixel, so the cost does not grow with the radius. With
                // radius 2 at x = 5 it covers 3 to 7; pixel 8 enters and 3 leaves.
                sum += a.value[size_t(y) * a.width + std::min(x + radius + 1, a.width - 1)];
                sum -= a.value[size_t(y) * a.width + std::max(x - radius, 0)];
            }
        }
        for (int x = 0; x < a.width; ++x) {
            float sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += b.value[size_t(std::clamp(y, 0, a.height - 1)) * a.width + x];
            for (int y = 0; y < a.height; ++y) {
                a.value[size_t(y) * a.width + x] = sum / (2 * radius + 1);
                sum += b.value[size_t(std::min(y + radius + 1, a.height - 1)) * a.width + x];
                sum -= b.value[size_t(std::max(y - radius, 0)) * a.width + x];
            }
        }
    }
    return a;
}

// Adds the mask onto the image: the text in its colour (top to bottom gradient) and a glow.
void paint(Image& image, const Mask& text, Rgb top, Rgb bottom, Rgb glow, int glowRadius, float glowStrength)
{
    Mask halo = blurred(text, glowRadius);
    for (int y = 0; y < image.height; ++y) {
        // The gradient spans the height of the picture, not of the letters: in 720 rows, text
        // around row 360 gets the even mix.
        Rgb colour = mixRgb(top, bottom, float(y) / image.height);
        for (int x = 0; x < image.width; ++x) {
            // One index serves both, so the masks must have the size of the image.
            size_t i = size_t(y) * image.width + x;
            uint8_t* p = pixelAt(image, x, y);
            // The strength may push the halo past 1, so it is capped. The glow then yields to the
            // letters through 1 - t: t = 0.25 and g = 0.8 leave 0.6 of glow.
            float t = text.value[i], g = std::min(1.0f, halo.value[i] * glowStrength);
            const float add[3] = {colour.r * t + glow.r * g * (1 - t), colour.g * t + glow.g * g * (1 - t),
                                  colour.b * t + glow.b * g * (1 - t)};
            // Adds to what is already there and stops at 255; a larger float has no defined
            // conversion to uint8_t.
            for (int k = 0; k < 3; ++k)
                p[k] = uint8_t(std::min(255.0f, p[k] + add[k] * 255.0f));
        }
    }
}

void drawLogo(Image& image, Font& bold, Font& light)
{
    initImage(image, 1280, 720);
    Mask text;
    initMask(text, image.width, image.height);
    setText(text, bold, 210, "VEMIX", 640, 420, 18);
    paint(image, text, Rgb{1.0f, 1.0f, 1.0f}, Rgb{0.55f, 0.85f, 1.0f}, Rgb{0.2f, 0.5f, 1.0f}, 14, 2.2f);
    // Each colour and glow needs a mask of its own, as paint applies one set to a whole mask.
    Mask sub;
    initMask(sub, image.width, image.height);
    setText(sub, bold, 46, "p r e s e n t s", 640, 505, 0);
    paint(image, sub, Rgb{0.9f, 0.92f, 1.0f}, Rgb{0.9f, 0.92f, 1.0f}, Rgb{0.2f, 0.3f, 0.6f}, 6, 1.0f);
    // A thin rule under the name.
    for (int x = 330; x < 950; ++x) {
        // Full at the centre and zero at x = 330, so x = 485 gives 1 - 155 / 310 = 0.5.
        float fade = 1.0f - std::abs(x - 640) / 310.0f;
        for (int y = 446; y < 449; ++y) {
            uint8_t* p = pixelAt(image, x, y);
            p[0] = uint8_t(std::min(255.0f, p[0] + 160 * fade));
            p[1] = uint8_t(std::min(255.0f, p[1] + 200 * fade));
            p[2] = uint8_t(std::min(255.0f, p[2] + 255 * fade));
        }
    }
}

void drawBounce(Image& image, Font& bold, Font& light)
{
    initImage(image, 1280, 720);
    // Rings around the word, fading out.
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Stretching dy by 1.6 turns the circles into ellipses wider than they are high.
            float dx = x - 640.0f, dy = (y - 360.0f) * 1.6f, r = std::sqrt(dx * dx + dy * dy);
            // Rings peak at r = 45, 135, 225 and so on, falling to zero 3 units either side; r =
            // 46.5 gives 0.5.
            float ring = std::max(0.0f, 1.0f - std::abs(std::fmod(r, 90.0f) - 45.0f) / 3.0f);
            float fade = std::max(0.0f, 1.0f - r / 640.0f);
            setPixel(image, x, y, Rgb{ring * fade * 0.55f, ring * fade * 0.2f, ring * fade * 0.4f});
        }
    }
    Mask text;
    initMask(text, image.width, image.height);
    setText(text, bold, 230, "BOUNCE", 640, 440, 6);
    // Added onto the scene, the glow only lightens what is behind: keep it tight and faint.
    paint(image, text, Rgb{1.0f, 0.95f, 0.5f}, Rgb{1.0f, 0.45f, 0.2f}, Rgb{0.8f, 0.2f, 0.4f}, 10, 1.0f);
    Mask sub;
    initMask(sub, image.width, image.height);
    setText(sub, bold, 48, "143 beats per minute", 640, 545, 3);
    paint(image, sub, Rgb{1.0f, 0.9f, 0.85f}, Rgb{1.0f, 0.9f, 0.85f}, Rgb{0.7f, 0.25f, 0.35f}, 6, 1.3f);
}

void drawCredits(Image& image, Font& bold, Font& light)
{
    initImage(image, 1280, 720);
    struct Line {
        const char* role;
        const char* name;
    };
    const Line lines[] = {
        {"engine", "TANVELO by vok / rw"},    {"code", "vok"},
        {"music", "vemix sound department"},  {"graphics", "grown from numbers"},
        {"dancers", "three loops, one body"},
    };
    Mask roles, names;
    initMask(roles, image.width, image.height);
    initMask(names, image.width, image.height);
    setText(names, bold, 64, "credits", 640, 120, 4);
    int y = 200;
    for (const Line& line : lines) {
        setText(roles, bold, 34, line.role, 640, y, 4);
        setText(names, bold, 46, line.name, 640, y + 52, 1);
        // Role baselines run 200, 292 up to 568, so the last name sits at 620 of 720. A sixth
        // entry would put its name at 712, with its descenders cut off.
        y += 92;
    }
    paint(image, roles, Rgb{0.75f, 0.9f, 1.0f}, Rgb{0.75f, 0.9f, 1.0f}, Rgb{0.15f, 0.3f, 0.6f}, 5, 1.2f);
    paint(image, names, Rgb{1.0f, 1.0f, 1.0f}, Rgb{0.85f, 0.9f, 1.0f}, Rgb{0.2f, 0.4f, 0.9f}, 8, 1.4f);
}

// The strip scrolls up through four screens; it is tinted cyan by the engine, so it is drawn
// in light grey on dark, with a grid that gives the motion away.
void drawStrip(Image& image, Font& bold, Font& light)
{
    initImage(image, 1024, 2304);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // The size holds whole cells, 16 across and 36 down.
            bool grid = (x % 64) == 0 || (y % 64) == 0;
            float n = fractalNoise(x / 64.0f, y / 64.0f, 16, 3, 9) * 0.08f;
            setPixel(image, x, y, grid ? Rgb{0.22f, 0.22f, 0.22f} : Rgb{n, n, n});
        }
    }
    const char* greetings[] = {
        "greetings fly out to",
        "",
        "everyone at the party",
        "all demosceners",
        "the music makers",
        "the pixel pushers",
        "the coders",
        "the organisers",
        "",
        "and you",
        "",
        "keep on bouncing",
    };
    Mask text;
    initMask(text, image.width, image.height);
    int y = 330;
    for (const char* line : greetings) {
        // The heading is recognised by its pointer, not its text.
        if (*line)
            setText(text, line == greetings[0] ? bold : light, line == greetings[0] ? 72 : 60, line, 512, y, 2);
        // Also runs for a line with no characters, which leaves a gap. Twelve entries end at 330 +
        // 11 * 150 = 1980; a thirteenth at 2130 would run into the name at 2150.
        y += 150;
    }
    setText(text, bold, 120, "VEMIX", 512, 2150, 10);
    paint(image, text, Rgb{1, 1, 1}, Rgb{0.9f, 0.9f, 0.9f}, Rgb{0.5f, 0.5f, 0.5f}, 10, 1.5f);
}

} // namespace

int writePictures(const char* dataDir)
{
    Font bold, light;
    // If the first font fails the second is not tried; its null handles make closing both
    // harmless.
    if (!openFont(bold, "DejaVuSans-Bold.ttf") || !openFont(light, "DejaVuSans.ttf")) {
        closeFont(bold);
        closeFont(light);
        return 0;
    }
    struct Picture {
        const char* file;
        // One signature for the four functions, so that the table can hold them.
        void (*draw)(Image&, Font&, Font&);
    };
    const Picture pictures[] = {
        {"vemixLogo.jpg", drawLogo},
        {"bounce.jpg", drawBounce},
        {"credits.jpg", drawCredits},
        {"placeholder.jpg", drawStrip},
    };
    int ok = 1;
    for (const Picture& picture : pictures) {
        // A new image each time, since sizes differ and painting adds to existing pixels.
        Image image;
        picture.draw(image, bold, light);
        // After one failed write the rest are still drawn but no longer written, and the result
        // stays 0.
        ok = ok && writeJpeg(joinPath(dataDir, picture.file), image, 92);
    }
    closeFont(bold);
    closeFont(light);
    return ok;
}
