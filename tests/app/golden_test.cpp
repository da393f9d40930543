// Golden images: frames of the production, captured by the real player, against the reference
// frames in tests/fixtures/golden/ (listed in frames.txt there, remade by tests/update_golden.sh).
// Mesa's software renderer is deterministic for one version, not across versions or CPUs, so
// the comparison allows small differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/png_image.h"
#include "support/gl_context.h"
#include "support/tanvelo_process.h"

namespace {

const std::string GOLDEN = TEST_FIXTURES "/golden";

struct GoldenFrame {
    std::string name;
    std::string seconds;
};

// Mean difference per channel, and the share of pixels where a channel is off by more than 24.
constexpr double MAX_MEAN_DIFFERENCE = 1.5;
constexpr double MAX_FAR_PIXELS = 0.01;
constexpr int FAR = 24;

struct Difference {
    double mean;
    double farPixels;
};

Difference compare(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    double sum = 0.0;
    size_t far = 0;
    for (size_t p = 0; p + 2 < a.size(); p += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int d = std::abs((int)a[p + c] - (int)b[p + c]);
            sum += d;
            worst = d > worst ? d : worst;
        }
        far += worst > FAR;
    }
    return {sum / a.size(), (double)far / (a.size() / 3)};
}

} // namespace

// The comparison itself: a broken one would let every frame pass.
TEST(GoldenImages, ToleranceTakesNoiseAndRejectsChanges)
{
    std::vector<unsigned char> reference(300, 100); // 100 pixels
    struct Case {
        int shift;     // added to every channel
        int farPixels; // pixels set to white
        bool accepted;
    } cases[] = {
        {0, 0, true}, {1, 0, true}, {0, 1, true}, {2, 0, false}, {0, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> frame = reference;
        for (unsigned char& v : frame)
            v = (unsigned char)(v + c.shift);
        for (int p = 0; p < c.farPixels; ++p)
            frame[p * 3] = 255;
        Difference d = compare(frame, reference);
        EXPECT_EQ(d.mean <= MAX_MEAN_DIFFERENCE && d.farPixels <= MAX_FAR_PIXELS, c.accepted)
            << "shift " << c.shift << ", far pixels " << c.farPixels;
    }
}

TEST(GoldenImages, FramesOfEachSceneMatchTheReferences)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "needs a display (./test.sh provides one)";
    std::istringstream list(readWholeFile(GOLDEN + "/frames.txt"));
    std::string size;
    std::vector<GoldenFrame> frames;
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "size")
            words >> size;
        else if (kind == "frame") {
            GoldenFrame f;
            words >> f.name >> f.seconds;
            frames.push_back(f);
        }
    }
    ASSERT_FALSE(size.empty());
    ASSERT_GE(frames.size(), 4u);

    // One frame each, all at once: 1000 frames per second, ending before the second one.
    std::vector<TanveloProcess> runs;
    for (const GoldenFrame& f : frames) {
        char to[32];
        std::snprintf(to, sizeof to, "%.4f", std::strtod(f.seconds.c_str(), nullptr) + 0.0005);
        runs.push_back(startTanvelo(
            f.name, {"--capture", "frame", "--from", f.seconds, "--to", to, "--fps", "1000", "--size", size}));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i].name + " at " + frames[i].seconds + " s");
        ASSERT_EQ(waitForTanvelo(runs[i], 120000), 0) << runs[i].err();
        EXPECT_EQ(runs[i].log().find("GL ERROR"), std::string::npos) << runs[i].log();
        std::string rendered = captureFramePath(runs[i].file("frame"), 0);
        std::string reference = GOLDEN + "/" + frames[i].name + ".png";
        int w = 0, h = 0, rw = 0, rh = 0;
        std::vector<unsigned char> got, want;
        ASSERT_EQ(readPngImage(rendered.c_str(), &w, &h, &got), 1);
        ASSERT_EQ(readPngImage(reference.c_str(), &rw, &rh, &want), 1) << "make it with tests/update_golden.sh";
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        ASSERT_EQ(size, std::to_string(rw) + "x" + std::to_string(rh));
        Difference d = compare(got, want);
        const char* hint = "\n(a deliberate change of the picture: remake the references with tests/update_golden.sh)";
        EXPECT_LE(d.mean, MAX_MEAN_DIFFERENCE) << rendered << " against " << reference << hint;
        EXPECT_LE(d.farPixels, MAX_FAR_PIXELS) << rendered << " against " << reference << hint;
    }
}
