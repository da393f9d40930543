/*
 * Checks the blur shader generator from its numbers to a linked program. The weight tests call
 * gaussianWeights and tentWeights directly; the source tests turn Gaussian weights into GLSL text,
 * split it into lines and compare those with strings formatted here; the BlurPrograms tests
 * compile the result in a GL context and read the log. Weight arrays come from new[], so each
 * caller frees them with delete[]. The expected strings use "%f", which follows the process
 * locale, so a test that changes the locale must put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <GL/glew.h>

#include "post/blur_generator.h"
#include "support/gl_context.h"

namespace {

// A newline ends a line rather than starting one: "a\nb\n" gives two entries, with no empty third.
// Text after the last newline still counts as a line, so a missing final newline does not change
// the count.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// "%f" rounds to six decimals, so comparing these strings hides float noise below that. The
// decimal sign follows the current locale, so this matches generated GLSL only while the "C"
// locale is in force.
std::string fixed6(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

std::string sourceFor(float falloff, int vertical, int width, int height)
{
    int radius = 0;
    float* w = gaussianWeights(falloff, &radius);
    std::string text = blurFragmentSource(w, radius, vertical, width, height);
    // The text is a string of its own by now, so the weights can go before it is returned.
    delete[] w;
    return text;
}

// A German locale writes decimal commas; the generator must not.
bool switchToGermanLocale()
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    // Not installed: compile it into the scratch folder (localedef may warn and still succeed).
    if (std::system("mkdir -p locales && localedef -i de_DE -f UTF-8 locales/de_DE.UTF-8 "
                    ">/dev/null 2>&1") == -1)
        return false;
    // glibc searches LOCPATH when setlocale is called, so the second attempt can find the folder
    // just written. The path is relative and holds only for this working directory. Whether
    // localedef succeeded shows in that second attempt, as its exit status is not examined.
    setenv("LOCPATH", "locales", 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

} // namespace

TEST(GaussianWeights, RadiiAndNormalisation)
{
    struct Case {
        float falloff;
        int radius;
    } cases[] = {{0.55f, 5}, {0.3f, 10}, {0.2f, 15}, {0.17f, 17}, {3.5f, 0}};
    for (const Case& c : cases) {
        int radius = -1;
        float* w = gaussianWeights(c.falloff, &radius);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(radius, c.radius) << c.falloff;
        double sum = 0;
        for (int k = 0; k < 2 * radius + 1; ++k) {
            sum += w[k];
            EXPECT_EQ(w[k], w[2 * radius - k]) << "symmetric, falloff " << c.falloff;
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << c.falloff;
        delete[] w;
    }
}

TEST(GaussianWeights, Falloff055Values)
{
    int radius = 0;
    float* w = gaussianWeights(0.55f, &radius);
    ASSERT_EQ(radius, 5);
    EXPECT_EQ(fixed6(w[5]), "0.310308");
    EXPECT_EQ(fixed6(w[4]), "0.229308");
    EXPECT_EQ(fixed6(w[6]), "0.229308");
    EXPECT_EQ(fixed6(w[0]), "0.000161");
    EXPECT_EQ(fixed6(w[10]), "0.000161");
    delete[] w;
}

// The radius starts at 7 so that the 0 proves the refusal wrote to it. NaN is in the list because
// each ordered comparison with it is false: a check for falloff <= 0 alone would let it through.
TEST(GaussianWeights, RefusesFalloffThatIsNotPositive)
{
    for (float falloff : {0.0f, -0.5f, std::strtof("nan", nullptr)}) {
        int radius = 7;
        EXPECT_EQ(gaussianWeights(falloff, &radius), nullptr);
        EXPECT_EQ(radius, 0);
    }
}

TEST(BlurSource, Falloff055MatchesLineForLine)
{
    struct Case {
        int vertical;
        int width, height;
        const char* x[6];
        const char* y[6];
    } cases[] = {
        {0,
         320,
         180,
         {"-0.012693", "-0.006814", "-0.001328", "0.004023", "0.009711", "0.015625"},
         {"0.000000", "0.000000", "0.000000", "0.000000", "0.000000", "0.000000"}},
        {1,
         320,
         180,
         {"0.000000", "0.000000", "0.000000", "0.000000", "0.000000", "0.000000"},
         {"-0.022565", "-0.012114", "-0.002361", "0.007153", "0.017263", "0.027778"}},
    };
    // Neighbouring taps share one bilinear fetch, placed at their weighted mean. The third weight
    // is w[4] + w[5] = 0.229308 + 0.310308 = 0.539616; its offset is -0.229308 / 0.539616 = -0.425
    // texels, or -0.001328 at width 320. Eleven taps make five pairs and leave w[10] alone at 5 /
    // 320 = 0.015625.
    const char* weights[6] = {"0.002615", "0.112923", "0.539616", "0.321841", "0.022844", "0.000161"};
    const char* head[8] = {"#version 100",
                           "precision highp float;",
                           "uniform sampler2D tex0;",
                           "varying vec2 TexCoord0;",
                           "void main()",
                           "{",
                           "vec3 sum = vec3(0.0,0.0,0.0);",
                           "vec2 texcoord;"};
    for (const Case& c : cases) {
        std::string text = sourceFor(0.55f, c.vertical, c.width, c.height);
        std::vector<std::string> lines = splitLines(text);
        // Eight head lines, two for each of six fetches and two closing lines make 22. The
        // assertion stops the test here on a mismatch, which keeps the fixed indexes up to 21 in
        // range.
        ASSERT_EQ(lines.size(), 8u + 2 * 6 + 2);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(lines[i], head[i]);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(lines[8 + 2 * i], std::string("texcoord = TexCoord0 + vec2(") + c.x[i] + ", " + c.y[i] + ");")
                << "vertical " << c.vertical << " fetch " << i;
            EXPECT_EQ(lines[9 + 2 * i], std::string("sum += texture2D(tex0, texcoord).rgb*") + weights[i] + ";");
        }
        EXPECT_EQ(lines[20], "gl_FragColor = vec4(sum, 1.0);");
        EXPECT_EQ(lines[21], "}");
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(BlurSource, LineCountAndLastFetchPerKernel)
{
    for (float falloff : {0.55f, 0.3f, 0.2f, 0.17f}) {
        int radius = 0;
        float* w = gaussianWeights(falloff, &radius);
        std::string text = blurFragmentSource(w, radius, 0, 160, 90);
        std::vector<std::string> lines = splitLines(text);
        EXPECT_EQ(lines.size(), (size_t)(8 + 2 * (radius + 1) + 2)) << falloff;
        // The last fetch is the single outermost tap at offset 0.
        std::string lastFetch = "texcoord = TexCoord0 + vec2(" + fixed6((float)radius / 160.0f) + ", 0.000000);";
        EXPECT_EQ(lines[lines.size() - 4], lastFetch) << falloff;
        EXPECT_EQ(lines[lines.size() - 3], "sum += texture2D(tex0, texcoord).rgb*" + fixed6(w[2 * radius]) + ";");
        delete[] w;
    }
}

TEST(BlurSource, SameTextUnderGermanLocale)
{
    // Made before the switch, so this text is the reference from the "C" locale.
    std::string before = sourceFor(0.3f, 1, 80, 45);
    if (!switchToGermanLocale())
        GTEST_SKIP() << "no de_DE.UTF-8 locale available";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    EXPECT_STREQ(probe, "0,500000") << "the locale is really in force";
    std::string after = sourceFor(0.3f, 1, 80, 45);
    // The locale belongs to the whole process; left German, it would put commas into the strings
    // later tests expect.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(after, before);
}

TEST(TentWeights, TriangleSummingToOne)
{
    float* w = tentWeights(5);
    ASSERT_NE(w, nullptr);
    // Unnormalised 0, 0.5, 1, 0.5, 0.
    const float expected[5] = {0.0f, 0.25f, 0.5f, 0.25f, 0.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(w[i], expected[i]) << i;
    delete[] w;

    // With zero ends, as in the five-tap case, a two-tap triangle would sum to 0 and could not be
    // normalised. One and two taps therefore get equal weights, 1 and 0.5.
    for (int count : {1, 2}) {
        float* flat = tentWeights(count);
        ASSERT_NE(flat, nullptr);
        for (int i = 0; i < count; ++i)
            EXPECT_FLOAT_EQ(flat[i], 1.0f / count) << "count " << count;
        delete[] flat;
    }
    EXPECT_EQ(tentWeights(0), nullptr);
}

namespace {
class BlurPrograms : public GlTest {};

// Zero or a negative value means no program; status then stays 0 and GL is not asked about an
// invalid name.
bool linked(ShaderProgram program)
{
    GLint status = 0;
    if (program > 0)
        glGetProgramiv((GLuint)program, GL_LINK_STATUS, &status);
    return status != 0;
}
} // namespace

TEST_F(BlurPrograms, EveryKernelCompilesAndLinksBothWays)
{
    clearLog();
    int width = 160, height = 90;
    for (float falloff : {0.55f, 0.3f, 0.2f, 0.17f}) {
        int radius = 0;
        float* w = gaussianWeights(falloff, &radius);
        for (int vertical : {0, 1}) {
            ShaderProgram p = generateBlurProgram(w, radius, vertical, width, height);
            EXPECT_TRUE(linked(p)) << falloff << " vertical " << vertical;
            EXPECT_EQ(glGetAttribLocation((GLuint)p, "PosAttribute"), 0);
            EXPECT_EQ(glGetAttribLocation((GLuint)p, "TexAttribute"), 1);
            glDeleteProgram((GLuint)p);
        }
        delete[] w;
        // Integer halving gives each kernel its own size: 160x90, 80x45, 40x22 and 20x11.
        width /= 2;
        height /= 2;
    }
    // Read before the null-weights call below, so anything that call might log does not count
    // against the valid kernels.
    EXPECT_EQ(readLog(), "");
    EXPECT_EQ(generateBlurProgram(nullptr, 0, 0, 16, 16), 0);
}

TEST_F(BlurPrograms, ImagePassAttributesAreMovedToZeroAndOne)
{
    // An extra attribute lets the linker pick other locations for the two names.
    const char* vertex =
        "attribute vec2 TexAttribute;attribute vec4 wobble;attribute vec3 PosAttribute;"
        "precision mediump float;varying vec2 TexCoord;void main(){gl_Position = "
        "vec4(PosAttribute, 1.0) + wobble;TexCoord = TexAttribute;}";
    const char* fragment =
        "precision mediump float;varying vec2 TexCoord;uniform sampler2D tex0;"
        "void main(){gl_FragColor = texture2D(tex0, TexCoord);}";
    clearLog();
    ShaderProgram p = loadImagePassProgram(vertex, fragment);
    ASSERT_TRUE(linked(p));
    EXPECT_EQ(glGetAttribLocation((GLuint)p, "PosAttribute"), 0);
    EXPECT_EQ(glGetAttribLocation((GLuint)p, "TexAttribute"), 1);
    GLint attached = -1;
    glGetProgramiv((GLuint)p, GL_ATTACHED_SHADERS, &attached);
    // No shader may stay attached: GL keeps a deleted shader alive for as long as a program holds
    // it.
    EXPECT_EQ(attached, 0);
    EXPECT_EQ(readLog(), "");
    glDeleteProgram((GLuint)p);

    // A stage that does not compile is left to loadShaderProgram's report.
    EXPECT_EQ(loadImagePassProgram("attribute vec3 PosAttribute; void main(){ oops }", fragment), 0);
    EXPECT_NE(readLog().find("can't compile"), std::string::npos);
}
