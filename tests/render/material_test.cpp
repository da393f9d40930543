// What a shader receives from bindMesh, read back from GL; the blend-mode state machine; the
// uniform queue's order, units and refusals; drawMesh and drawSky on a real mesh.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/window_size.h"
#include "assets/mesh.h"
#include "assets/shader.h"
#include "render/camera.h"
#include "render/material.h"
#include "base/math3d.h"
#include "support/gl_context.h"

namespace {

// Uses all four matrices in the position, since a GLSL compiler may drop a uniform that has no
// effect; its location would then be -1 and uniformMatrix could not read it back.
const char* MATRIX_VS =
    "attribute vec3 vpos;\n"
    "uniform mat4 matM, matMM, matP, matN;\n"
    "void main() { gl_Position = matP * matM * matMM * matN * vec4(vpos, 1.0); }\n";
const char* PLAIN_FS = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";

// Gives each test a fresh mesh with empty texture slots and an empty uniform queue, plus helpers
// that ask GL what it really holds. The queue and the current camera are globals shared with the
// renderer, so both are handled in SetUp and TearDown.
class Material : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        savedCamera = currentCamera;
        // bindMesh uploads whatever is queued, so an entry left from elsewhere would end up in the
        // first binding of the test.
        uniformQueue.count = 0;
        mesh = Mesh{};
        // -1 marks an empty slot, for which bindMesh makes no texture call.
        for (int& slot : mesh.textures)
            slot = -1;
        mesh.dirty = 1;
        // GL can hold several error flags and glGetError returns one at a time, so it is called
        // until none is left. Tests that later expect GL_NO_ERROR then see only their own errors.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        // Tests point currentCamera at a camera on their own stack, which no longer exists once
        // the body has returned.
        currentCamera = savedCamera;
        uniformQueue.count = 0;
        glActiveTexture(GL_TEXTURE0);
    }

    // Sources are compiled as GLSL ES 1.00: the fragment stage needs a default precision.
    ShaderProgram program(const char* vs, const char* fs)
    {
        std::string fragment = std::string("precision highp float;\n") + fs;
        ShaderProgram p = loadShaderProgram(vs, fragment.c_str(), 1);
        // EXPECT is used because gtest's ASSERT macros can only return from void functions. A
        // failed build is reported, but the test goes on with the bad program.
        EXPECT_GT(p, 0);
        GLint linked = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, 1) << readLog();
        return p;
    }
    // Reads the value stored in the program object, so it shows what was uploaded and not what the
    // mesh holds. The program need not be in use for this.
    Mat4 uniformMatrix(ShaderProgram p, const char* name)
    {
        Mat4 m{};
        GLint location = glGetUniformLocation(p, name);
        EXPECT_GE(location, 0) << name;
        glGetUniformfv(p, location, m.m);
        return m;
    }
    GLint uniformInt(ShaderProgram p, const char* name)
    {
        // Starts at a value no test expects, so that a query which writes nothing cannot pass by
        // chance.
        GLint value = -99;
        GLint location = glGetUniformLocation(p, name);
        EXPECT_GE(location, 0) << name;
        glGetUniformiv(p, location, &value);
        return value;
    }
    // A binding query answers for the active unit only, so the unit is switched for the query and
    // then put back. Tests check the active unit after calling this, and would otherwise see the
    // helper's choice.
    static GLint boundOnUnit(int unit, GLenum binding)
    {
        GLint active = 0, name = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(binding, &name);
        glActiveTexture(active);
        return name;
    }
    // Makes a single white texel. At 1 x 1 the one level is the whole mipmap chain, so the texture
    // is complete with default filters. It stays bound on whichever unit is active, and the caller
    // deletes it.
    static GLuint texture2d()
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        unsigned char pixel[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return name;
    }

    Camera* savedCamera = nullptr;
    Mesh mesh;
};

// EXPECT_FLOAT_EQ allows 4 units in the last place, enough for matrices that went through the same
// functions and were read back from GL.
void expectMatrix(const Mat4& actual, const Mat4& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual.m[i], expected.m[i]) << what << " element " << i;
}

TEST_F(Material, MatricesWithCameraCombineModelAndView)
{
    ShaderProgram p = program(MATRIX_VS, PLAIN_FS);
    Camera camera{};
    camera.position = {1.0f, 2.0f, 3.0f};
    camera.heading = 0.3f;
    camera.pitch = -0.2f;
    camera.bank = 0.1f;
    camera.fieldOfView = 70.0f;
    camera.nearPlane = 0.1f;
    camera.farPlane = 500.0f;
    camera.aspect = 0.5625f;
    // The fields are written directly, so the flag has to be raised by hand for bindMesh to build
    // the camera's matrices; the check below expects it to be cleared again.
    camera.dirty = 1;
    currentCamera = &camera;
    mesh.program = p;
    setMeshPosition(&mesh, 4.0f, -5.0f, 6.0f);
    setMeshAngles(&mesh, 0.7f, 0.25f, -0.4f);

    bindMesh(&mesh);

    // Rebuilds the expected matrices separately from the same inputs. matM takes the model first
    // and the view second, matN combines just the two rotations, and matMM is the model alone,
    // without the camera.
    Mat4 rotation, model, viewRotation, view, projection, expectedM, expectedN;
    makeObjectTransform(rotation, model, mesh.position, 0.7f, 0.25f, -0.4f);
    makeViewTransform(viewRotation, view, camera.position, 0.3f, -0.2f, 0.1f);
    makePerspective(projection, 70.0f, 0.1f, 500.0f, 0.5625f);
    multiplyMatrices(expectedM, model, view);
    multiplyMatrices(expectedN, rotation, viewRotation);
    EXPECT_EQ(camera.dirty, 0);
    EXPECT_EQ(mesh.dirty, 0);
    expectMatrix(uniformMatrix(p, "matM"), expectedM, "matM");
    expectMatrix(uniformMatrix(p, "matMM"), model, "matMM");
    expectMatrix(uniformMatrix(p, "matP"), projection, "matP");
    expectMatrix(uniformMatrix(p, "matN"), expectedN, "matN");
    GLint current = 0;
    // The program must still be in use after binding, because the draw call that follows depends
    // on it.
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, p);
}

TEST_F(Material, MatricesWithoutCameraAreTheMeshsOwnAndMatPIsKept)
{
    ShaderProgram p = program(MATRIX_VS, PLAIN_FS);
    // glUniform calls write to the program in use, so it has to be selected before matP is preset.
    glUseProgram(p);
    Mat4 previous{};
    for (int i = 0; i < 16; ++i)
        previous.m[i] = (float)(i + 1);
    // The values 1 to 16 are all different, so a matP that was overwritten, cleared or transposed
    // would show up. Without a camera bindMesh has no projection to upload and must leave these in
    // place.
    glUniformMatrix4fv(glGetUniformLocation(p, "matP"), 1, GL_FALSE, previous.m);
    currentCamera = nullptr;
    mesh.program = p;
    setMeshTransform(&mesh, 1.0f, 2.0f, 3.0f, 30.0f, 45.0f, 60.0f);

    bindMesh(&mesh);

    expectMatrix(uniformMatrix(p, "matM"), mesh.modelMatrix, "matM");
    expectMatrix(uniformMatrix(p, "matMM"), mesh.modelMatrix, "matMM");
    expectMatrix(uniformMatrix(p, "matN"), mesh.rotationMatrix, "matN");
    expectMatrix(uniformMatrix(p, "matP"), previous, "matP");
}

TEST_F(Material, TransformSettersConvertDegreesAndMarkDirty)
{
    // SetUp leaves dirty at 1, so it is cleared here to show that the setter raises it.
    mesh.dirty = 0;
    setMeshTransform(&mesh, 1.0f, 2.0f, 3.0f, 90.0f, -45.0f, 180.0f);
    EXPECT_EQ(mesh.dirty, 1);
    EXPECT_EQ(mesh.position.x, 1.0f);
    EXPECT_EQ(mesh.position.z, 3.0f);
    // Angles are stored in radians. The same expression is repeated here so that the float results
    // match exactly.
    EXPECT_EQ(mesh.heading, 90.0f * PI_APPROX / 180.0f);
    EXPECT_EQ(mesh.pitch, -45.0f * PI_APPROX / 180.0f);
    EXPECT_EQ(mesh.bank, 180.0f * PI_APPROX / 180.0f);
}

TEST_F(Material, SlotsBindAsTexOrTexcubeByTheProgramsSamplers)
{
    // Slot 0 has a matching tex sampler, slot 2 a texcube one, and slot 1 neither, which covers
    // the three ways a filled slot can be handled.
    const char* fs =
        "uniform sampler2D tex0;\n"
        "uniform samplerCube texcube2;\n"
        "void main() { gl_FragColor = texture2D(tex0, vec2(0.5)) + textureCube(texcube2, vec3(1.0)); }\n";
    ShaderProgram p = program(MATRIX_VS, fs);
    GLuint flat = texture2d();
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    unsigned char pixel[4] = {1, 2, 3, 4};
    // The six cube face targets have consecutive values, so the first one plus the index reaches
    // them all. A cube map lacking a face would be incomplete.
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // Creating this texture also replaces flat as the 2D binding on unit 0, so finding flat there
    // afterwards proves that bindMesh bound it.
    GLuint untouched = texture2d();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, untouched);

    currentCamera = nullptr;
    mesh.program = p;
    mesh.textures[0] = (Texture)flat;
    mesh.textures[1] = (Texture)flat; // the program has neither tex1 nor texcube1
    mesh.textures[2] = (Texture)cube;
    bindMesh(&mesh);

    EXPECT_EQ(uniformInt(p, "tex0"), 0);
    EXPECT_EQ(uniformInt(p, "texcube2"), 2);
    EXPECT_EQ(boundOnUnit(0, GL_TEXTURE_BINDING_2D), (GLint)flat);
    // Slot 1 was filled, but as the program has no sampler for it the unit keeps the texture bound
    // before the call.
    EXPECT_EQ(boundOnUnit(1, GL_TEXTURE_BINDING_2D), (GLint)untouched);
    EXPECT_EQ(boundOnUnit(2, GL_TEXTURE_BINDING_CUBE_MAP), (GLint)cube);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0) << "slots are bound from 4 down to 0";
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    GLuint names[3] = {flat, cube, untouched};
    glDeleteTextures(3, names);
}

TEST_F(Material, FiveEmptySlotsMakeNoTextureCalls)
{
    // The samplers are all sampled so that they stay active; the test must show that the empty
    // slots, not missing uniforms, keep bindMesh from touching them.
    const char* fs =
        "uniform sampler2D tex0, tex1, tex2, tex3, tex4;\n"
        "void main() { gl_FragColor = texture2D(tex0, vec2(0.5)) + texture2D(tex1, vec2(0.5))"
        " + texture2D(tex2, vec2(0.5)) + texture2D(tex3, vec2(0.5)) + texture2D(tex4, vec2(0.5)); }\n";
    ShaderProgram p = program(MATRIX_VS, fs);
    GLuint marker = texture2d();
    // Puts a recognisable state in every place a texture call could change: the marker on units 0
    // to 4, unit 7 active, and 9 in each sampler, a number that is not one of the slots.
    for (int unit = 0; unit < 5; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, marker);
    }
    glActiveTexture(GL_TEXTURE7);
    glUseProgram(p);
    for (int unit = 0; unit < 5; ++unit)
        glUniform1i(glGetUniformLocation(p, ("tex" + std::to_string(unit)).c_str()), 9);

    currentCamera = nullptr;
    mesh.program = p;
    bindMesh(&mesh);

    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE7);
    for (int unit = 0; unit < 5; ++unit) {
        EXPECT_EQ(boundOnUnit(unit, GL_TEXTURE_BINDING_2D), (GLint)marker) << unit;
        EXPECT_EQ(uniformInt(p, ("tex" + std::to_string(unit)).c_str()), 9) << unit;
    }
    glDeleteTextures(1, &marker);
}

TEST_F(Material, IResolutionIsTheWindowSize)
{
    const char* fs = "uniform vec2 iResolution;\nvoid main() { gl_FragColor = vec4(iResolution, 0.0, 1.0); }\n";
    ShaderProgram p = program(MATRIX_VS, fs);
    int savedWidth = windowWidth, savedHeight = windowHeight;
    // The window size is a global, so it is changed just for the one call and put back before the
    // checks.
    windowWidth = 1234;
    windowHeight = 567;
    currentCamera = nullptr;
    mesh.program = p;
    bindMesh(&mesh);
    windowWidth = savedWidth;
    windowHeight = savedHeight;
    float value[2] = {0, 0};
    glGetUniformfv(p, glGetUniformLocation(p, "iResolution"), value);
    EXPECT_EQ(value[0], 1234.0f);
    EXPECT_EQ(value[1], 567.0f);
}

TEST_F(Material, QueuedUniformsUploadByTypeAndEmptyTheQueue)
{
    const char* fs =
        "uniform float f; uniform vec2 v2; uniform vec3 v3; uniform vec4 v4; uniform int n;\n"
        "uniform sampler2D a, b;\n"
        "void main() { gl_FragColor = vec4(f) + vec4(v2, 0.0, 0.0) + vec4(v3, 0.0) + v4 + vec4(float(n))"
        " + texture2D(a, vec2(0.5)) + texture2D(b, vec2(0.5)); }\n";
    ShaderProgram p = program(MATRIX_VS, fs);
    GLuint first = texture2d(), second = texture2d();
    const float vec2[2] = {1.5f, -2.5f};
    const float vec3[3] = {0.25f, 0.5f, 0.75f};
    const float vec4[4] = {4.0f, 3.0f, 2.0f, 1.0f};
    // Float and integer entries are mixed with textures on purpose: only textures use up units.
    // They start at 5, after the mesh's slots 0 to 4, so a, the third entry, gets unit 5 and b,
    // the seventh, gets unit 6.
    EXPECT_EQ(queueUniformFloat("f", 0.125f), 1);
    EXPECT_EQ(queueUniformVec2("v2", vec2), 1);
    EXPECT_EQ(queueUniformTexture("a", (Texture)first), 1);
    EXPECT_EQ(queueUniformVec3("v3", vec3), 1);
    EXPECT_EQ(queueUniformInt("missing", 3), 1); // the program lacks it: dropped by GL
    EXPECT_EQ(queueUniformVec4("v4", vec4), 1);
    EXPECT_EQ(queueUniformTexture("b", (Texture)second), 1);
    EXPECT_EQ(queueUniformInt("n", 42), 1);
    // The entry for the missing uniform counts too, since names are not checked against a program
    // when they are queued.
    EXPECT_EQ(uniformQueue.count, 8);

    currentCamera = nullptr;
    mesh.program = p;
    bindMesh(&mesh);

    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(uniformQueue.count, 0);
    struct Case {
        const char* name;
        int count;
        float expected[4];
    } cases[] = {
        {"f", 1, {0.125f}},
        {"v2", 2, {1.5f, -2.5f}},
        {"v3", 3, {0.25f, 0.5f, 0.75f}},
        {"v4", 4, {4.0f, 3.0f, 2.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        // glGetUniformfv writes as many floats as the uniform has components, so four are enough
        // for the largest type here.
        float value[4] = {-9, -9, -9, -9};
        glGetUniformfv(p, glGetUniformLocation(p, c.name), value);
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(value[i], c.expected[i]) << c.name << "[" << i << "]";
    }
    EXPECT_EQ(uniformInt(p, "n"), 42);
    EXPECT_EQ(uniformInt(p, "a"), 5);
    EXPECT_EQ(uniformInt(p, "b"), 6);
    EXPECT_EQ(boundOnUnit(5, GL_TEXTURE_BINDING_2D), (GLint)first);
    EXPECT_EQ(boundOnUnit(6, GL_TEXTURE_BINDING_2D), (GLint)second);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE6) << "the last unit selected stays active";

    // A second binding uploads nothing more.
    glUniform1i(glGetUniformLocation(p, "a"), 1);
    glUniform1f(glGetUniformLocation(p, "f"), 7.0f);
    // The queue is empty now, so the 1 and 7.0 written by hand must survive. If entries were kept,
    // a would go back to 5 and f to 0.125.
    bindMesh(&mesh);
    EXPECT_EQ(uniformInt(p, "a"), 1);
    float f = 0;
    glGetUniformfv(p, glGetUniformLocation(p, "f"), &f);
    EXPECT_EQ(f, 7.0f);
    GLuint names[2] = {first, second};
    glDeleteTextures(2, names);
}

TEST_F(Material, QueueRefusesOverflowAndOverlongNames)
{
    // The size includes the terminating zero, which is why the longest accepted name is one
    // shorter.
    const std::string longest(UNIFORM_NAME_SIZE - 1, 'u'); // 31 characters: accepted
    const std::string tooLong(UNIFORM_NAME_SIZE, 'u');     // 32: refused
    std::string fs = "uniform float " + longest + ";\nvoid main() { gl_FragColor = vec4(" + longest + "); }\n";
    ShaderProgram p = program(MATRIX_VS, fs.c_str());
    clearLog();

    EXPECT_EQ(queueUniformFloat(tooLong.c_str(), 1.0f), 0);
    // The second refusal has to return 0 as well, but must add no second line to the log compared
    // below.
    EXPECT_EQ(queueUniformFloat(tooLong.c_str(), 1.0f), 0);
    EXPECT_EQ(uniformQueue.count, 0);
    EXPECT_EQ(queueUniformFloat(longest.c_str(), 2.5f), 1);
    // Starts at 1 because the longest name already holds the first place; the loop then fills the
    // queue exactly.
    for (int i = 1; i < UNIFORM_QUEUE_SIZE; ++i)
        EXPECT_EQ(queueUniformInt("filler", i), 1) << i;
    EXPECT_EQ(queueUniformFloat("extra", 1.0f), 0);
    EXPECT_EQ(queueUniformTexture("extra", 1), 0);
    EXPECT_EQ(uniformQueue.count, UNIFORM_QUEUE_SIZE);
    std::string log = readLog();
    // The refused name is cut to the 31 characters that would fit and followed by dots, so the
    // text equals the accepted name. Both calls refused by the full queue share the one line,
    // which names extra.
    EXPECT_EQ(log, "uniform name too long, not queued: <" + longest +
                       "...>\n"
                       "uniform queue full, <extra> not queued\n")
        << "each refusal kind is reported once";

    currentCamera = nullptr;
    mesh.program = p;
    bindMesh(&mesh);
    float value = 0;
    glGetUniformfv(p, glGetUniformLocation(p, longest.c_str()), &value);
    // The first entry is still intact after the refusals. The fillers have no uniform in this
    // program, so they change nothing.
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(uniformQueue.count, 0);
}

TEST_F(Material, BlendModesSetTheirTableStateOnlyOnChange)
{
    struct Case {
        int mode;
        GLint source, destination;
        GLboolean depthWrite;
    } cases[] = {
        {BLEND_ADD, GL_ONE, GL_ONE, GL_FALSE},
        {BLEND_ADD_ALPHA, GL_SRC_ALPHA, GL_ONE, GL_FALSE},
        {BLEND_MULTIPLY, GL_DST_COLOR, GL_ZERO, GL_FALSE},
        {BLEND_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FALSE},
        {BLEND_OPAQUE, GL_ONE, GL_ZERO, GL_TRUE},
    };
    auto expectState = [](GLint source, GLint destination, GLboolean depthWrite, const char* what) {
        GLint s = 0, d = 0;
        // 2 is neither GL_FALSE nor GL_TRUE, so a query that wrote nothing would fail the
        // comparison.
        GLboolean mask = 2;
        glGetIntegerv(GL_BLEND_SRC_RGB, &s);
        glGetIntegerv(GL_BLEND_DST_RGB, &d);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(s, source) << what;
        EXPECT_EQ(d, destination) << what;
        EXPECT_EQ(mask, depthWrite) << what;
    };
    for (const Case& c : cases) {
        setBlendMode(c.mode);
        EXPECT_EQ(currentBlendMode, c.mode);
        expectState(c.source, c.destination, c.depthWrite, "table");
    }

    setBlendMode(BLEND_ALPHA);
    glBlendFunc(GL_ZERO, GL_ONE); // made behind its back: the repeated mode must not undo it
    setBlendMode(BLEND_ALPHA);
    expectState(GL_ZERO, GL_ONE, GL_FALSE, "same mode again");
    // A mode outside the table is remembered, but changes no GL state. Because it is remembered,
    // the BLEND_OPAQUE that follows counts as a change and sets its factors again.
    setBlendMode(7);
    EXPECT_EQ(currentBlendMode, 7);
    expectState(GL_ZERO, GL_ONE, GL_FALSE, "mode 7");
    setBlendMode(BLEND_OPAQUE);
    expectState(GL_ONE, GL_ZERO, GL_TRUE, "0 after 7");
}

// A quad covering the view volume when drawn untransformed, clockwise on screen.
void writeQuadMesh(const char* path)
{
    FILE* f = std::fopen(path, "w");
    // A failure returns only from this helper, not from the calling test; the test then stops at
    // its own check of loadMesh.
    ASSERT_NE(f, nullptr);
    // The header gives four vertices and two triangles. Each following line begins with its own
    // index: vertex lines go on with the position and a texture coordinate, triangle lines with
    // three vertex indices. The triangles 0 1 2 and 2 3 0 share the diagonal.
    std::fputs(
        "BOF1 4 2 0 0 0\n"
        "0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n3 1 -1 0 1 0\n"
        "0 0 1 2\n1 2 3 0\n",
        f);
    std::fclose(f);
}

TEST_F(Material, DrawMeshDrawsTheMeshWithItsProgram)
{
    writeQuadMesh("quad.bof");
    ASSERT_NE(loadMesh(&mesh, "quad.bof"), nullptr);
    const char* vs =
        "attribute vec3 vpos;\nuniform mat4 matM;\nvoid main() { gl_Position = matM * vec4(vpos, 1.0); }\n";
    mesh.program = program(vs, PLAIN_FS);
    currentCamera = nullptr;
    setMeshPosition(&mesh, 0.5f, 0.0f, 0.0f); // the right three quarters of the viewport
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawMesh(&mesh);
    unsigned char left[4], right[4];
    // Moved by 0.5, the quad spans -0.5 to 1.5 in x, while the viewport shows -1 to 1. Pixel 80
    // lies in the quarter left uncovered and keeps the clear colour; pixel 400 lies inside the
    // quad.
    glReadPixels(80, 180, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(400, 180, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(right[0], 0);
    EXPECT_EQ(right[1], 255);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    freeMesh(&mesh);
}

TEST_F(Material, SkyStaysCentredOnTheCamera)
{
    writeQuadMesh("sky.bof");
    ASSERT_NE(loadMesh(&mesh, "sky.bof"), nullptr);
    ShaderProgram p = program(MATRIX_VS, PLAIN_FS);
    mesh.program = p;
    // Starts with a heading other than 0, so that the check after drawSky shows it being reset.
    mesh.heading = 1.0f;
    Camera camera{};
    camera.heading = 0.4f;
    camera.pitch = -0.3f;
    camera.bank = 0.2f;
    camera.fieldOfView = 70.0f;
    camera.nearPlane = 0.1f;
    camera.farPlane = 500.0f;
    camera.aspect = 0.5625f;
    currentCamera = &camera;
    // The large coordinates matter: the sky's translation and the camera's must cancel even when
    // both are around 1000.
    const Vec3 positions[] = {{0, 0, 0}, {10, -20, 30}, {-123.5f, 7.25f, 0.5f}, {1000, 1000, -1000}};
    Mat4 first{};
    for (size_t i = 0; i < sizeof positions / sizeof positions[0]; ++i) {
        camera.position = positions[i];
        camera.dirty = 1;
        drawSky(&mesh);
        EXPECT_EQ(mesh.position.x, positions[i].x);
        EXPECT_EQ(mesh.position.z, positions[i].z);
        EXPECT_EQ(mesh.heading, 0.0f);
        Mat4 m = uniformMatrix(p, "matM");
        if (i == 0)
            first = m;
        // The camera angles stay the same, so matM must match that of the first position. The
        // tolerance covers float rounding left over when large translations cancel.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(m.m[k], first.m[k], 1e-4) << "position " << i << " element " << k;
    }
    // Whatever drawSky does with depth testing and culling, both must be on again for the meshes
    // drawn after it.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    freeMesh(&mesh);
}

} // namespace
