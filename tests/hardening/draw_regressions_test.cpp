// What the bad-data runs found in the draw path, each reduced to one mesh and one program:
// a texture slot left empty by a broken file, a program that did not load or compile, and
// shader files whose compile failure did not say which file it was.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <string>

#include "assets/mesh.h"
#include "assets/shader.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/overlay.h"
#include "support/gl_context.h"

namespace {

const char* VERTEX =
    "attribute vec3 vpos;\nattribute vec2 vUV;\nvarying vec2 uv;\nuniform mat4 matM;\n"
    "void main() { uv = vUV; gl_Position = matM * vec4(vpos, 1.0); }\n";

// The production's PBR programs in small: an environment cube map in slot 0 next to 2D maps.
const char* CUBE_AND_2D_FRAGMENT =
    "precision mediump float;\nvarying vec2 uv;\n"
    "uniform samplerCube texcube0;\nuniform sampler2D tex1, tex2, tex3;\n"
    "void main() { gl_FragColor = textureCube(texcube0, vec3(uv, 1.0)) + texture2D(tex1, uv)"
    " + texture2D(tex2, uv) + texture2D(tex3, uv); }\n";

void writeFile(const char* path, const std::string& text)
{
    FILE* file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

GLuint texture2d()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    unsigned char pixel[4] = {40, 80, 120, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    return name;
}

GLuint cubeMap()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    unsigned char pixel[4] = {10, 10, 10, 255};
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    return name;
}

GLenum drainGlErrors()
{
    GLenum first = glGetError();
    while (glGetError() != GL_NO_ERROR) {
    }
    return first;
}

class DrawRegression : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        savedCamera = currentCamera;
        currentCamera = nullptr;
        uniformQueue.count = 0;
        writeFile("quad.bof",
                  "BOF1 4 2 0 0 0\n0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n3 1 -1 0 1 0\n"
                  "0 0 1 2\n1 2 3 0\n");
        mesh = Mesh{};
        ASSERT_NE(loadMesh(&mesh, "quad.bof"), nullptr);
        drainGlErrors();
        clearLog();
    }
    void TearDown() override
    {
        freeMesh(&mesh);
        currentCamera = savedCamera;
        uniformQueue.count = 0;
        glActiveTexture(GL_TEXTURE0);
    }
    Camera* savedCamera = nullptr;
    Mesh mesh;
};

} // namespace

TEST_F(DrawRegression, AnEmptySlotBesideACubeMapDrawsWithoutError)
{
    ShaderProgram program = loadShaderProgram(VERTEX, CUBE_AND_2D_FRAGMENT, 1);
    ASSERT_GT(program, 0) << readLog();
    GLuint cube = cubeMap(), colour = texture2d(), gloss = texture2d();
    // Slot 2's file was broken: the slot holds -1 and its sampler is never set by a binding.
    mesh.program = program;
    mesh.textures[0] = (Texture)cube;
    mesh.textures[1] = (Texture)colour;
    mesh.textures[3] = (Texture)gloss;
    drainGlErrors();
    drawMesh(&mesh);
    EXPECT_EQ(drainGlErrors(), (GLenum)GL_NO_ERROR);

    // Each slot sampler sits on its own unit from the link on.
    for (const char* name : {"texcube0", "tex1", "tex2", "tex3"}) {
        GLint unit = -1;
        glGetUniformiv(program, glGetUniformLocation(program, name), &unit);
        EXPECT_EQ(unit, name[3] == 'c' ? 0 : name[3] - '0') << name;
    }
    GLuint names[3] = {cube, colour, gloss};
    glDeleteTextures(3, names);
    freeShaderProgram(&program);
}

TEST_F(DrawRegression, LinkingLeavesTheCurrentProgramAlone)
{
    ShaderProgram first = loadShaderProgram(VERTEX, CUBE_AND_2D_FRAGMENT, 1);
    ASSERT_GT(first, 0);
    glUseProgram(first);
    ShaderProgram second = loadShaderProgram(VERTEX, CUBE_AND_2D_FRAGMENT, 1);
    ASSERT_GT(second, 0);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, first);
    glUseProgram(0);
    freeShaderProgram(&first);
    freeShaderProgram(&second);
}

TEST_F(DrawRegression, AMeshWithoutAUsableProgramIsLeftOut)
{
    // Compiles, does not link: the fragment stage reads a varying no vertex stage writes.
    const char* unlinkable =
        "precision mediump float;\nvarying vec4 missing;\nvoid main() { gl_FragColor = missing; }\n";
    ShaderProgram unlinked = loadShaderProgram(VERTEX, unlinkable, 1);
    ASSERT_GT(unlinked, 0);
    ShaderProgram deleted = loadShaderProgram(VERTEX, unlinkable, 1);
    glDeleteProgram((GLuint)deleted);
    for (ShaderProgram program : {-1, 0, unlinked, deleted}) {
        mesh.program = program;
        queueUniformFloat("fade", 0.5f);
        drainGlErrors();
        drawMesh(&mesh);
        EXPECT_EQ(drainGlErrors(), (GLenum)GL_NO_ERROR) << program;
        EXPECT_EQ(uniformQueue.count, 0) << "the queue went with the mesh, program " << program;
    }
    // An overlay with such a program is drawn with the plain overlay program.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drainGlErrors();
    Texture none[1] = {0};
    drawOverlay(none, 1, 0.5f, 0.5f, 1.0f, 1.0f, 0xFF0000FFu, BLEND_OPAQUE, unlinked);
    EXPECT_EQ(drainGlErrors(), (GLenum)GL_NO_ERROR);
    unsigned char pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255) << "the quad's colour";
    freeShaderProgram(&unlinked);
}

TEST_F(DrawRegression, ShaderFilesThatFailAreNamed)
{
    const std::string good = VERTEX;
    const std::string goodFragment = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    const std::string broken = "void main() { this is not GLSL; }\n";
    const std::string unlinkable =
        "precision mediump float;\nvarying vec4 missing;\nvoid main() { gl_FragColor = missing; }\n";
    struct Case {
        std::string vertex, fragment;
        ShaderProgram result; // 0: a stage failed; 1: a program
        const char* named;
    } cases[] = {
        {broken, goodFragment, 0, "shader file <bad.vert> does not compile\n"},
        {good, broken, 0, "shader file <bad.frag> does not compile\n"},
        {good, unlinkable, 1, "shader files <bad.vert> and <bad.frag> do not link\n"},
    };
    for (const Case& c : cases) {
        writeFile("bad.vert", c.vertex);
        writeFile("bad.frag", c.fragment);
        clearLog();
        ShaderProgram program = loadShaderPair("bad.vert", "bad.frag");
        EXPECT_EQ(program > 0, c.result == 1) << c.named;
        std::string log = readLog();
        EXPECT_NE(log.find(c.named), std::string::npos) << log;
        freeShaderProgram(&program);
    }
    // From memory there is no file to name.
    clearLog();
    EXPECT_EQ(loadShaderProgram(broken.c_str(), goodFragment.c_str(), 1), 0);
    EXPECT_EQ(readLog().find("shader file"), std::string::npos);
}
