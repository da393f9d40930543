/*
 * Turns a falloff into a table of weights, the table into GLSL text with its numbers written as
 * literals, and the text into a linked program. gaussianWeights supplies weights and radius,
 * blurFragmentSource merges the taps in pairs, and loadImagePassProgram compiles the result and
 * settles the attribute locations. No state is kept between calls, but the program steps need a
 * current GL context. Since the image size is part of the text, a program fits one direction and
 * one size.
 */
#include "post/blur_generator.h"

#include <GL/glew.h>

#include <charconv>
#include <cmath>
#include <new>
#include <vector>

#include "base/log.h" // Required for: logMessage, checkGlError

const char BLUR_VERTEX_SOURCE[] =
    "attribute vec3  PosAttribute;attribute vec2  TexAttribute;precision mediump float;"
    "varying  vec2 TexCoord0;void main(){\tgl_Position = vec4(PosAttribute, 1.0);"
    "\tTexCoord0 = TexAttribute;}";

namespace {

const char BLUR_HEAD[] =
    "#version 100\nprecision highp float;\nuniform sampler2D tex0;\nvarying vec2 TexCoord0;\n"
    "void main()\n{\nvec3 sum = vec3(0.0,0.0,0.0);\nvec2 texcoord;\n";
const char BLUR_TAIL[] = "gl_FragColor = vec4(sum, 1.0);\n}\n";

// "%f" of a float, independent of the locale: fixed notation, six decimals.
void appendFixed(std::string& text, float value)
{
    char digits[64];
    // Six decimals always bring a decimal point, which GLSL ES 1.00 needs to read a float, and a
    // locale's comma would split the vec2 arguments. The longest finite float takes 47 characters,
    // so 64 suffice. No zero byte is written, hence the append up to r.ptr.
    std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, (double)value, std::chars_format::fixed, 6);
    text.append(digits, r.ptr);
}

// The same text loadShaderProgram compiled.
GLuint compileStage(GLenum kind, const char* source, bool prefixed)
{
    GLuint shader = glCreateShader(kind);
    setShaderSource(shader, source, prefixed);
    glCompileShader(shader);
    return shader;
}

} // namespace

ShaderProgram loadImagePassProgram(const char* vertexSource, const char* fragmentSource)
{
    ShaderProgram program = loadShaderProgram(vertexSource, fragmentSource, 1);
    if (program <= 0)
        return program;
    GLint linked = 0;
    glGetProgramiv((GLuint)program, GL_LINK_STATUS, &linked);
    if (!linked)
        return program; // loadShaderProgram has logged why
    GLint pos = glGetAttribLocation((GLuint)program, "PosAttribute");
    GLint tex = glGetAttribLocation((GLuint)program, "TexAttribute");
    // -1 means the program has no such active attribute, so nothing has to move. Locations 0 and 1
    // pass; the swapped pair 1 and 0 goes on to the relink.
    if ((pos == 0 || pos == -1) && (tex == 1 || tex == -1))
        return program;

    // Bindings take effect at the next link, which needs the stages attached again.
    bool prefixed = needsVersionPrefix(vertexSource, fragmentSource);
    GLuint vertex = compileStage(GL_VERTEX_SHADER, vertexSource, prefixed);
    GLuint fragment = compileStage(GL_FRAGMENT_SHADER, fragmentSource, prefixed);
    glAttachShader((GLuint)program, fragment);
    glAttachShader((GLuint)program, vertex);
    glBindAttribLocation((GLuint)program, 0, "PosAttribute");
    glBindAttribLocation((GLuint)program, 1, "TexAttribute");
    glLinkProgram((GLuint)program);
    dumpProgramInfo((unsigned)program);
    // Detaching after the link leaves the linked program intact, and glDeleteShader frees a shader
    // only once it is detached.
    glDetachShader((GLuint)program, vertex);
    glDetachShader((GLuint)program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    checkGlError();
    return program;
}

float* gaussianWeights(float falloff, int* radius)
{
    *radius = 0;
    // The negated test also catches NaN, which fails every comparison.
    if (!(falloff > 0.0f) || !std::isfinite(falloff)) {
        logMessage("blur kernel: falloff %f is not a positive number\n", (double)falloff);
        return nullptr;
    }
    // Taps stop where the scaled distance would pass 3, as exp(-9) is only about 0.0001. A falloff
    // of 0.55 gives 5.45, cut to radius 5, so 11 weights.
    int r = (int)(3.0f / falloff);
    int n = 2 * r + 1;
    float* weights = new (std::nothrow) float[n];
    if (!weights) {
        logMessage("blur kernel: no memory for %d weights\n", n);
        return nullptr;
    }
    float sum = 0.0f;
    for (int k = 0; k < n; ++k) {
        float x = (float)(k - r) * falloff;
        float weight = (float)std::exp((double)-(x * x));
        weights[k] = weight;
        sum = sum + weight;
    }
    for (int k = 0; k < n; ++k)
        weights[k] = weights[k] / sum;
    *radius = r;
    return weights;
}

std::string blurFragmentSource(const float* weights, int radius, int vertical, int width, int height)
{
    int n = 2 * radius + 1;
    // n is odd, so m is radius + 1 and the last pair holds a single tap: 11 taps become 6 fetches.
    int m = (int)std::ceil(n * 0.5);

    // Pairs of neighbouring taps, each served by one bilinear fetch between their centres.
    std::vector<float> combined(m), offset(m);
    for (int i = 0; i < m; ++i) {
        float second = 2 * i + 1 > n - 1 ? 0.0f : weights[2 * i + 1];
        combined[i] = second + weights[2 * i];
        // A linear fetch at fraction f returns (1 - f) * a + f * b, so weights 0.1 and 0.3 become
        // one fetch at 0.75 with weight 0.4. This needs a linearly filtered source of the size
        // passed in.
        offset[i] = second / combined[i];
    }

    std::string text = BLUR_HEAD;
    for (int i = 0; i < m; ++i) {
        int p = -radius + 2 * i;
        float d = (float)p + offset[i];
        float x = 0.0f;
        float y = 0.0f;
        if (vertical)
            y = d / (float)height;
        else
            x = d / (float)width;
        text += "texcoord = TexCoord0 + vec2(";
        appendFixed(text, x);
        text += ", ";
        appendFixed(text, y);
        text += ");\n";
        text += "sum += texture2D(tex0, texcoord).rgb*";
        appendFixed(text, combined[i]);
        text += ";\n";
    }
    text += BLUR_TAIL;
    return text;
}

ShaderProgram generateBlurProgram(const float* weights, int radius, int vertical, int width, int height)
{
    if (!weights)
        return 0;
    std::string fragment = blurFragmentSource(weights, radius, vertical, width, height);
    return loadImagePassProgram(BLUR_VERTEX_SOURCE, fragment.c_str());
}

float* tentWeights(int count)
{
    if (count < 1)
        return nullptr;
    float* weights = new (std::nothrow) float[count];
    if (!weights)
        return nullptr;
    float sum = 0.0f;
    for (int i = 0; i < count; ++i) {
        // One or two weights make the triangle vanish (0/0 or two zeros): equal weights then.
        float weight = 1.0f;
        if (count > 2) {
            // t runs from -0.5 to 0.5, so both end weights are 0: a count of 5 gives 0, 0.5, 1,
            // 0.5, 0, and 0, 0.25, 0.5, 0.25, 0 after the division.
            float t = (float)i / (float)(count - 1) - 0.5f;
            weight = (float)(1.0 - 2.0 * std::fabs((double)t));
        }
        weights[i] = weight;
        sum = sum + weight;
    }
    for (int i = 0; i < count; ++i)
        weights[i] = weights[i] / sum;
    return weights;
}
