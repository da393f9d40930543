// The production as a viewer sees it, in a capture of the whole demo at 320x180 with at least
// one frame in every beat: no frame of a 3D scene is mostly black.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "capture/png_image.h"
#include "production/production_tracks.h"
#include "support/tanvelo_process.h"

namespace {

// Three frames a second: a beat lasts 60 / 143 s, so none is missed.
constexpr int FRAMES_PER_SECOND = 3;
// Dark: Rec. 709 luma of the encoded pixel under 2 % of full scale.
constexpr double DARK = 0.02 * 255.0;
constexpr double MOST_DARK_SHARE = 0.25;

// The demo in three spans, captured side by side.
struct Span {
    const char* name;
    const char* from;
    const char* to;
    double start;
};

void PrintTo(const Span& span, std::ostream* out)
{
    *out << span.name;
}

class ProductionLook : public testing::TestWithParam<Span> {};

bool checkedScene(int scene)
{
    return (scene >= 1 && scene <= 7) || scene == 10 || scene == 11;
}

} // namespace

TEST_P(ProductionLook, NoFrameOfA3dSceneIsMostlyBlack)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "needs a display (./test.sh runs under Xvfb)";
    const Span& span = GetParam();
    TanveloProcess p = startTanvelo(span.name, {"--capture", "cap", "--fps", std::to_string(FRAMES_PER_SECOND),
                                                "--size", "320x180", "--from", span.from, "--to", span.to});
    ASSERT_EQ(waitForTanvelo(p, 280000), 0) << p.err() << p.log();
    Tracks t;
    int checked = 0;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cap/frame_%06d.png", i);
        int width = 0, height = 0;
        std::vector<unsigned char> rgb;
        if (!readPngImage(p.file(name).c_str(), &width, &height, &rgb))
            break;
        double seconds = span.start + double(i) / FRAMES_PER_SECOND;
        int scene = int(t.at(TRACK_SCENE, seconds * rowsPerSecond()));
        if (!checkedScene(scene))
            continue;
        size_t dark = 0, pixels = size_t(width) * size_t(height);
        for (size_t k = 0; k < pixels; ++k) {
            double luma = 0.2126 * rgb[k * 3] + 0.7152 * rgb[k * 3 + 1] + 0.0722 * rgb[k * 3 + 2];
            dark += luma < DARK;
        }
        EXPECT_LE(double(dark) / double(pixels), MOST_DARK_SHARE) << name << " at " << seconds << " s, scene " << scene;
        ++checked;
    }
    // Each span has tens of seconds of 3D scenes.
    EXPECT_GT(checked, 60) << p.log();
}

INSTANTIATE_TEST_SUITE_P(WholeDemo, ProductionLook,
                         testing::Values(Span{"opening", "0", "50", 0.0}, Span{"middle", "50", "100", 50.0},
                                         Span{"ending", "100", "152", 100.0}),
                         [](const testing::TestParamInfo<Span>& info) { return std::string(info.param.name); });
