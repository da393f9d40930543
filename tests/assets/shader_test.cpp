/*
 * Builds shader programs from files and from memory and checks the returned handle, the state GL
 * reports and the exact log text. The handle tells the outcomes apart: -1 when a file is missing
 * or too large, 0 when a stage does not compile, and a positive program name otherwise, even if
 * linking failed. Further tests cover the version prefix, the interface listing, the default
 * shader and releasing programs. The fixture starts its tests with an empty log and no pending GL
 * error, and some expectations follow the wording and behaviour of the driver in use.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "assets/shader.h"
#include "support/gl_context.h"

namespace {

// Needs the precision statement, so it only compiles with the GLSL ES prefix.
const char* PLAIN_VERTEX =
    "precision mediump float;\n"
    "attribute vec3 vpos;attribute vec2 vUV;attribute vec3 vnrm;attribute vec3 vtan;attribute vec4 vcol;\n"
    "varying vec4 c;\n"
    "void main() { c = vcol + vec4(vnrm + vtan, vUV.x); gl_Position = vec4(vpos, 1.0); }\n";
const char* PLAIN_FRAGMENT = "precision mediump float;\nvarying vec4 c;\nvoid main() { gl_FragColor = c; }\n";
// Has a precision statement like the good sources, so the invalid line in main is what makes it
// fail.
const char* BROKEN_SOURCE = "precision mediump float;\nvoid main() { this is not glsl; }\n";

void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds the scrambled form of a source: one marker byte, then the text with each byte XORed with
// the key. Applying the same XOR again restores the text, so the loader can use the same step.
std::string scrambled(const std::string& text)
{
    std::string out(1, (char)SHADER_SCRAMBLE_MARKER);
    for (char c : text)
        out += (char)((unsigned char)c ^ SHADER_SCRAMBLE_KEY);
    return out;
}

// GL leaves value alone when the query fails. The start value -7 then matches none of the expected
// results, so a bad program name cannot pass for a status of 0.
GLint programParameter(ShaderProgram program, GLenum name)
{
    GLint value = -7;
    glGetProgramiv((GLuint)program, name, &value);
    return value;
}

void drainGlErrors()
{
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Returns an empty string when the log begins like a compile failure and otherwise a text saying
// what was found, which the test then prints. The shader number differs from run to run, so it is
// read from the first line and must appear again in the second.
std::string compileFailureLog(const std::string& log)
{
    unsigned int shader = 0;
    // sscanf counts the number as soon as it is read, even if the rest of the line differs; the
    // prefix check below covers the full wording.
    if (std::sscanf(log.c_str(), "ERROR: GL shader index %u can't compile\n", &shader) != 1)
        return "no compile error line in: " + log;
    std::string expectedStart = "ERROR: GL shader index " + std::to_string(shader) + " can't compile\n" +
                                "Shader info log for shader #" + std::to_string(shader) + ":\n";
    if (log.rfind(expectedStart, 0) != 0)
        return "unexpected log: " + log;
    return "";
}

class ShaderProgramTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        drainGlErrors();
        clearLog();
    }
    void TearDown() override
    {
        // A deleted program that is still current lives on until it is replaced, so dropping it
        // here lets GL free it before the next test.
        glUseProgram(0);
        drainGlErrors();
    }
};

} // namespace

// The two files of a pair are recognised separately, so a plain stage has to work next to a
// scrambled one in both directions.
TEST_F(ShaderProgramTest, PlainAndScrambledFilesInEveryPairing)
{
    struct Case {
        bool vertexScrambled, fragmentScrambled;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vertex scrambled " << c.vertexScrambled << ", fragment scrambled "
                                        << c.fragmentScrambled);
        writeFile("pair.vert", c.vertexScrambled ? scrambled(PLAIN_VERTEX) : PLAIN_VERTEX);
        writeFile("pair.frag", c.fragmentScrambled ? scrambled(PLAIN_FRAGMENT) : PLAIN_FRAGMENT);
        clearLog();
        ShaderProgram program = loadShaderPair("pair.vert", "pair.frag");
        ASSERT_GT(program, 0) << readLog();
        EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1);
        EXPECT_EQ(programParameter(program, GL_ATTACHED_SHADERS), 0) << "stages are detached after the link";
        EXPECT_EQ(readLog(), "") << "a good program logs nothing";
        glDeleteProgram((GLuint)program);
    }
}

// The last argument of 1 means that the strings are sources, 0 that they are file names.
// PLAIN_VERTEX reads all five attributes on purpose: GL reports -1 for one that is optimised away.
// The locations match the attribute indices the mesh loader sets up, so changing one side means
// changing the other.
TEST_F(ShaderProgramTest, MemorySourcesGetTheFixedAttributeLocations)
{
    ShaderProgram program = loadShaderProgram(PLAIN_VERTEX, PLAIN_FRAGMENT, 1);
    ASSERT_GT(program, 0) << readLog();
    struct Attribute {
        const char* name;
        GLint location;
    } attributes[] = {{"vpos", 0}, {"vUV", 1}, {"vnrm", 2}, {"vtan", 3}, {"vcol", 4}};
    for (const Attribute& a : attributes)
        EXPECT_EQ(glGetAttribLocation((GLuint)program, a.name), a.location) << a.name;
    EXPECT_EQ(readLog(), "");
    glDeleteProgram((GLuint)program);
}

TEST_F(ShaderProgramTest, SourcesWithoutAVersionLineCompileAsTheyAreMeant)
{
    // Desktop GLSL 1.10: without precision statements a GLSL ES fragment stage has no float
    // precision, so each of these fails with "#version 100" in front.
    const char* desktopVertex =
        "attribute vec3 vpos;\nvarying vec2 uv;\nvoid main() { uv = vpos.xy; gl_Position = vec4(vpos, 1.0); }\n";
    const char* desktopFragment =
        "// full precision, the desktop way\nvarying vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n";
    const char* desktopFragmentComment =
        "/* precision mediump float; */\nvarying vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n";
    // GLSL ES 1.00 without its version line: the precision statement needs the prefix, and so
    // does a vertex stage without one, or the two would not link.
    const char* esFragment =
        "/* ES */ precision\n  highp float;varying vec2 uv;\nvoid main() { gl_FragColor = vec4(uv, 0.0, 1.0); }\n";
    const char* esVertex =
        "attribute vec3 vpos;\nvarying vec2 uv;\nvoid main() { uv = vpos.xy; gl_Position = vec4(vpos, 1.0); }\n";
    const char* esVertexWithVersion =
        "#version 100\nattribute vec3 vpos;\nvarying highp vec2 uv;\nvoid main() { uv = vpos.xy; gl_Position = vec4(vpos, 1.0); }\n";
    struct Case {
        const char *name, *vertex, *fragment;
        bool prefixed;
    } cases[] = {
        {"desktop GLSL 1.10", desktopVertex, desktopFragment, false},
        {"desktop, precision only in a comment", desktopVertex, desktopFragmentComment, false},
        {"GLSL ES without a version line", PLAIN_VERTEX, PLAIN_FRAGMENT, true},
        {"precision after a comment, its qualifier on the next line", esVertex, esFragment, true},
        {"a vertex stage with its own version line", esVertexWithVersion, esFragment, true},
    };
    // The decision is made for the pair: a precision statement in the fragment stage also gives
    // the vertex stage the prefix. Text inside a comment does not count. In the last row the
    // answer is still true, yet the vertex stage brings its own version line and must not get a
    // second one.
    for (const Case& c : cases) {
        EXPECT_EQ(needsVersionPrefix(c.vertex, c.fragment), c.prefixed) << c.name;
        // From memory and from the data folder alike, plain and scrambled.
        writeFile("stage.vert", c.vertex);
        writeFile("stage.frag", c.fragment);
        writeFile("scrambled.frag", scrambled(c.fragment));
        struct Load {
            const char *vertex, *fragment;
            int fromMemory;
        } loads[] = {{c.vertex, c.fragment, 1}, {"stage.vert", "stage.frag", 0}, {"stage.vert", "scrambled.frag", 0}};
        // The third load pairs a plain vertex file with a scrambled fragment file, so the
        // precision statement can be found only after the text has been restored.
        for (const Load& load : loads) {
            clearLog();
            ShaderProgram program = loadShaderProgram(load.vertex, load.fragment, load.fromMemory);
            EXPECT_GT(program, 0) << c.name << " / " << load.fragment << "\n" << readLog();
            EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << c.name << " / " << load.fragment;
            EXPECT_EQ(readLog(), "") << c.name << " / " << load.fragment;
            if (program > 0)
                glDeleteProgram((GLuint)program);
        }
    }
}

TEST_F(ShaderProgramTest, OwnVersionLineIsLeftAlone)
{
    // Each of these fails when "#version 100" is put in front (a second or a misplaced directive).
    const char* vertices[] = {
        "#version 120\nattribute vec3 vpos;\nvoid main() { gl_Position = vec4(vpos, 1.0); }\n",
        "// a comment first\n#version 120\nattribute vec3 vpos;\nvoid main() { gl_Position = vec4(vpos, 1.0); }\n",
    };
    const char* fragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    for (const char* vertex : vertices) {
        clearLog();
        ShaderProgram program = loadShaderProgram(vertex, fragment, 1);
        EXPECT_GT(program, 0) << vertex;
        EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 1) << vertex;
        EXPECT_EQ(readLog(), "") << vertex;
        glDeleteProgram((GLuint)program);
    }
}

TEST_F(ShaderProgramTest, MissingFileNamesTheFirstThatDidNotOpen)
{
    writeFile("ok.vert", PLAIN_VERTEX);
    writeFile("ok.frag", PLAIN_FRAGMENT);
    struct Case {
        const char *vertex, *fragment, *named;
    } cases[] = {
        {"none.vert", "ok.frag", "none.vert"},
        {"ok.vert", "none.frag", "none.frag"},
        {"none.vert", "none.frag", "none.vert"},
    };
    // The vertex file is tried first, so with both missing the log names that one and nothing
    // else.
    for (const Case& c : cases) {
        clearLog();
        EXPECT_EQ(loadShaderProgram(c.vertex, c.fragment, 0), -1) << c.named;
        EXPECT_EQ(readLog(), std::string("can't open shader file <") + c.named + ">\n");
    }
}

TEST_F(ShaderProgramTest, VertexCompileFailureStopsBeforeTheFragmentStage)
{
    // The fragment file is broken too: compiling it would log a second failure.
    writeFile("bad.vert", BROKEN_SOURCE);
    writeFile("bad.frag", BROKEN_SOURCE);
    EXPECT_EQ(loadShaderPair("bad.vert", "bad.frag"), 0);
    std::string log = readLog();
    EXPECT_EQ(compileFailureLog(log), "");
    size_t errorLines = 0;
    // Starting one character past the last hit finds the next one, and the count must end at one.
    // The fragment source would fail as well, so a second line would mean that its stage was
    // compiled after all.
    for (size_t at = log.find("ERROR:"); at != std::string::npos; at = log.find("ERROR:", at + 1))
        ++errorLines;
    EXPECT_EQ(errorLines, 1u) << log;
    EXPECT_EQ(log.find("Shader info log", log.find("Shader info log") + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("Shader Program info log"), std::string::npos) << "no link after a failed stage";
}

TEST_F(ShaderProgramTest, FragmentCompileFailureAndMarkerOnlyFile)
{
    EXPECT_EQ(loadShaderProgram(PLAIN_VERTEX, BROKEN_SOURCE, 1), 0);
    EXPECT_EQ(compileFailureLog(readLog()), "");
    EXPECT_EQ(readLog().find("Shader Program info log"), std::string::npos);

    // A scrambled file with nothing after the marker is an empty source.
    writeFile("ok.vert", PLAIN_VERTEX);
    writeFile("empty.frag", std::string(1, (char)SHADER_SCRAMBLE_MARKER));
    clearLog();
    EXPECT_EQ(loadShaderPair("ok.vert", "empty.frag"), 0);
    EXPECT_EQ(compileFailureLog(readLog()), "");
}

// The fragment stage reads a varying that the vertex stage does not write, so both compile and the
// link fails. The caller still gets the program and has to check GL_LINK_STATUS and delete it. Its
// two stages stay attached, unlike after a good link.
TEST_F(ShaderProgramTest, LinkFailureReturnsTheProgramAndDumpsIt)
{
    const char* fragment = "precision mediump float;\nvarying vec4 missing;\nvoid main() { gl_FragColor = missing; }\n";
    ShaderProgram program = loadShaderProgram(PLAIN_VERTEX, fragment, 1);
    ASSERT_GT(program, 0);
    EXPECT_EQ(programParameter(program, GL_LINK_STATUS), 0);
    std::string log = readLog();
    std::string head = "Shader Program info log for shader program #" + std::to_string(program) + ":\n";
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_NE(log.find("missing"), std::string::npos) << "the driver's link log is included";
    // This driver reports no interface for a program that did not link.
    std::string tail =
        "\nGL_LINK_STATUS: 0\nGL_ATTACHED_SHADERS: 2\nGL_ACTIVE_ATTRIBUTES: 0\n"
        "GL_ACTIVE_UNIFORMS = 0\n --------------------------------------------------\n";
    // Guards the subtraction below: with a shorter log it would wrap round to a huge offset and
    // substr would throw. Only the two ends are compared in full, as the driver's own text stands
    // between them.
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
    glDeleteProgram((GLuint)program);
}

TEST_F(ShaderProgramTest, InterfaceListingGoesFromTheLastIndexAndElementDown)
{
    const char* vertex =
        "attribute vec3 vpos;\nuniform mat4 bones[3];\nuniform float scale;\n"
        "void main() { gl_Position = bones[0] * bones[1] * bones[2] * vec4(vpos * scale, 1.0); }\n";
    const char* fragment =
        "precision mediump float;\nuniform vec4 tint[2];\nuniform samplerCube sky;\n"
        "void main() { gl_FragColor = tint[0] + tint[1] + textureCube(sky, vec3(1.0)); }\n";
    ShaderProgram program = loadShaderProgram(vertex, fragment, 1);
    ASSERT_GT(program, 0);
    ASSERT_EQ(programParameter(program, GL_LINK_STATUS), 1);
    clearLog();
    // dumpProgramInfo stays silent for a program that linked; logProgramInterface further down
    // writes the listing in any case.
    dumpProgramInfo((GLuint)program);
    EXPECT_EQ(readLog(), "") << "a linked program logs nothing";

    // Expected lines built from the driver's own index order and locations.
    GLuint p = (GLuint)program;
    std::string expected = "Shader Program info log for shader program #" + std::to_string(p) + ":\n";
    char infoLog[2048] = {0};
    glGetProgramInfoLog(p, sizeof infoLog, nullptr, infoLog);
    expected += std::string(infoLog) + "\nGL_LINK_STATUS: 1\nGL_ATTACHED_SHADERS: 0\nGL_ACTIVE_ATTRIBUTES: 1\n";
    expected += "  0) type:vec3 name:vpos location:0\n";
    GLint uniforms = programParameter(program, GL_ACTIVE_UNIFORMS);
    ASSERT_EQ(uniforms, 4);
    expected += "GL_ACTIVE_UNIFORMS = 4\n";
    // GL chooses the index order of the uniforms, so the expected text is built from its answers.
    // The four are bones, scale, tint and sky; arrays count once here and are spread out by
    // element below.
    for (GLint i = uniforms - 1; i >= 0; --i) {
        char name[64] = {0};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(p, (GLuint)i, sizeof name, nullptr, &size, &type, name);
        std::string bare(name);
        // GL reports an array under the name of its first element, such as bones[0]. The suffix
        // has to go before other element numbers can be added.
        if (bare.size() > 3 && bare.compare(bare.size() - 3, 3, "[0]") == 0)
            bare.resize(bare.size() - 3);
        std::vector<std::string> names;
        if (size <= 1)
            names.push_back(bare);
        // Counts down, so bones with size 3 gives bones[2], bones[1], bones[0]. The test on size
        // keeps a single uniform out, which has been added under its bare name already.
        for (GLint e = size - 1; size > 1 && e >= 0; --e)
            names.push_back(bare + "[" + std::to_string(e) + "]");
        for (const std::string& n : names) {
            GLint location = glGetUniformLocation(p, n.c_str());
            EXPECT_GE(location, 0) << n << ": every element has its own location";
            expected += "  " + std::to_string(i) + ") type:" + glslTypeName(type) + " name:" + n +
                        " location:" + std::to_string(location) + "\n";
        }
    }
    expected += " --------------------------------------------------\n";
    logProgramInterface(p);
    std::string log = readLog();
    EXPECT_EQ(log, expected);
    EXPECT_LT(log.find("name:bones[2]"), log.find("name:bones[0]"));
    EXPECT_LT(log.find("name:tint[1]"), log.find("name:tint[0]"));
    EXPECT_NE(log.find("type:mat4 name:bones[1]"), std::string::npos);
    EXPECT_NE(log.find("type:samplerCube name:sky"), std::string::npos);
    glDeleteProgram(p);
}

TEST_F(ShaderProgramTest, FilesThatFillTheSourceBufferAreRefused)
{
    // Padded with a trailing comment: one byte short of the buffer still fits its terminator.
    std::string base = PLAIN_FRAGMENT;
    // The 2 stands for the slashes of the comment and the 1 for the terminator. With the limit of
    // 16383 bytes that the message below names, the buffer has 16384, and this file fills all but
    // its last byte.
    std::string fits = base + "//" + std::string(SHADER_SOURCE_SIZE - 1 - base.size() - 2, 'x');
    ASSERT_EQ(fits.size(), SHADER_SOURCE_SIZE - 1);
    writeFile("ok.vert", PLAIN_VERTEX);
    writeFile("fits.frag", fits);
    ShaderProgram program = loadShaderPair("ok.vert", "fits.frag");
    EXPECT_GT(program, 0) << readLog();
    EXPECT_EQ(readLog(), "");
    glDeleteProgram((GLuint)program);

    // The first size is a single byte more than what just fitted, the second is well beyond it.
    // Both must be refused with -1, not cut off and compiled.
    for (size_t size : {SHADER_SOURCE_SIZE, SHADER_SOURCE_SIZE + 5000}) {
        writeFile("big.frag", base + "//" + std::string(size - base.size() - 2, 'x'));
        clearLog();
        EXPECT_EQ(loadShaderPair("ok.vert", "big.frag"), -1) << size;
        EXPECT_EQ(readLog(), "shader file too large <big.frag>: 16383 bytes at most\n");
    }
}

// compileDefaultShader stores the program in the global defaultShader and also makes it current,
// so code that calls it loses the program it had in use.
TEST_F(ShaderProgramTest, DefaultShaderIsBuiltAndCurrent)
{
    compileDefaultShader();
    EXPECT_EQ(readLog(), "Compiling default 3D shader...\n");
    ASSERT_GT(defaultShader, 0);
    EXPECT_EQ(programParameter(defaultShader, GL_LINK_STATUS), 1);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, defaultShader);
    GLuint p = (GLuint)defaultShader;
    EXPECT_EQ(glGetAttribLocation(p, "vpos"), 0);
    EXPECT_EQ(glGetAttribLocation(p, "vUV"), 1);
    EXPECT_EQ(glGetAttribLocation(p, "vcol"), 4);
    // The normal is never read by the fragment stage, so vnrm and matN are optimised away.
    for (const char* uniform : {"matM", "matP", "tex0"})
        EXPECT_GE(glGetUniformLocation(p, uniform), 0) << uniform;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(ShaderProgramTest, FreeDeletesOnlyLivePrograms)
{
    compileDefaultShader();
    ShaderProgram keepDefault = defaultShader;
    struct Case {
        ShaderProgram handle;
        const char* what;
    } untouched[] = {{0, "0"}, {-1, "-1"}, {defaultShader, "defaultShader"}, {123456, "no such program"}};
    for (Case c : untouched) {
        // Works on a copy, because freeShaderProgram may overwrite the handle it is given and the
        // row is still needed for the comparison.
        ShaderProgram handle = c.handle;
        freeShaderProgram(&handle);
        EXPECT_EQ(handle, c.handle) << c.what;
    }
    EXPECT_TRUE(glIsProgram((GLuint)keepDefault));

    ShaderProgram program = loadShaderProgram(PLAIN_VERTEX, PLAIN_FRAGMENT, 1);
    ShaderProgram shared = program; // a mesh holding the same program as its shader row
    // Sets the variable it was given to -1 but cannot know of copies. shared therefore still holds
    // the old name, and the second release has to notice that no such program exists and leave the
    // handle as it is.
    freeShaderProgram(&program);
    EXPECT_EQ(program, -1);
    EXPECT_FALSE(glIsProgram((GLuint)shared));
    ShaderProgram stale = shared;
    freeShaderProgram(&shared);
    EXPECT_EQ(shared, stale) << "the second release finds nothing";

    // A program deleted while current lingers flagged for deletion; the handle stays.
    ShaderProgram inUse = loadShaderProgram(PLAIN_VERTEX, PLAIN_FRAGMENT, 1);
    // While a program is current, glDeleteProgram merely flags it, and glIsProgram goes on
    // answering true. Being known to GL is therefore not enough for freeShaderProgram to treat it
    // as live. The fixture's TearDown makes no program current, which lets GL drop it.
    glUseProgram((GLuint)inUse);
    glDeleteProgram((GLuint)inUse);
    ShaderProgram handle = inUse;
    freeShaderProgram(&handle);
    EXPECT_EQ(handle, inUse);
    EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos) << readLog();
}

// The numbers are GL's type codes, written out so that the table is checked against fixed values.
// 0x8B53 lies between the codes of vec4 and bool and still gives other, so a code has to match
// exactly and not just fall into a range.
TEST(GlslTypeName, NamesTheTableAndOtherForTheRest)
{
    struct Case {
        unsigned int type;
        const char* name;
    } cases[] = {
        {0x1404, "int"},
        {0x1406, "float"},
        {0x8B50, "vec2"},
        {0x8B51, "vec3"},
        {0x8B52, "vec4"},
        {0x8B56, "bool"},
        {0x8B5A, "mat2"},
        {0x8B5B, "mat3"},
        {0x8B5C, "mat4"},
        {0x8B5E, "sampler2D"},
        {0x8B5F, "sampler3D"},
        {0x8B60, "samplerCube"},
        {0x8B62, "sampler2DShadow"},
        {0x8B53, "other"},
        {0, "other"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(glslTypeName(c.type), c.name) << std::hex << c.type;
}
