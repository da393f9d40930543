#include "render/overlay.h"

#include <GL/glew.h>

#include "base/log.h"    // Required for: logMessage
#include "base/math3d.h" // Required for: makeScaling, makeTranslation, multiplyMatrices
#include "render/camera.h"
#include "render/material.h"

const char OVERLAY_VERTEX_SOURCE[] =
    "#version 100\nprecision mediump float;\nattribute vec3 vpos;\t//could use 'location()' in GL4 to set which attrib each var is\nattribute vec2 vUV;uniform vec4 vcol;\t//else it's defined at shader-compile time\nvarying vec4 col;varying vec2 uv;uniform mat4 matM;//model,no proj,no normals\nvoid main() {\tcol = vcol;\tgl_Position = matM* vec4(vpos,1.0);\tuv = vUV;}";

const char OVERLAY_FRAGMENT_SOURCE[] =
    "#version 100\nprecision mediump float;\nvarying vec4 col;varying vec2 uv;uniform sampler2D tex0;\nuniform bool hasTex;\nvoid main(){\tif(hasTex)\t\tgl_FragColor = col * texture2D(tex0,uv);\telse\t\tgl_FragColor = col;}";

//----------------------------------------------------------------------------------
// Global Variables

namespace {

constexpr int QUAD_VERTICES = 4;
constexpr int QUAD_TRIANGLES = 2;

// One stored frame and the spare slot every mesh carries (never written: the quad is static).
MeshVertex quadVertices[2 * QUAD_VERTICES] = {
    {{-1, -1, 0}, 0, 0, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}}, {{-1, 1, 0}, 0, 1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}},
    {{1, 1, 0}, 1, 1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}},   {{1, -1, 0}, 1, 0, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}},
    {{-1, -1, 0}, 0, 0, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}}, {{-1, 1, 0}, 0, 1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}},
    {{1, 1, 0}, 1, 1, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}},   {{1, -1, 0}, 1, 0, {0, 0, 1}, {0, 0, 0}, {1, 1, 1, 1}},
};
// Clockwise on screen, the front-face winding of the fixed GL state.
uint16_t quadIndices[3 * QUAD_TRIANGLES] = {0, 1, 2, 2, 3, 0};

Mesh makeOverlayQuad()
{
    Mesh quad{};
    quad.vertexCount = QUAD_VERTICES;
    quad.triangleCount = QUAD_TRIANGLES;
    quad.frameCount = 1;
    quad.vertices = quadVertices;
    quad.indices = quadIndices;
    for (Texture& t : quad.textures)
        t = -1;
    return quad;
}

int overlayInitialised = 0;

// Buffers, attribute table and program of the quad. Runs once; the program build is never
// retried, whatever it returned.
void initOverlay()
{
    Mesh& q = overlayQuad;
    for (Texture& t : q.textures)
        t = -1;

    GLuint buffers[2] = {0, 0};
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)q.vertexCount * MESH_VERTEX_STRIDE, q.vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)q.triangleCount * 6, q.indices, GL_STATIC_DRAW);
    q.vertexBuffer = buffers[0];
    q.indexBuffer = buffers[1];

    setMeshAttributeLayout(&q);

    q.position = Vec3{0, 0, 0};
    q.heading = 0;
    q.pitch = 0;
    q.bank = 0;
    q.dirty = 1;
    // The rotation of zero angles, for programs that read matN.
    setIdentity(q.rotationMatrix);

    logMessage("Compiling default overlay shader...\n");
    defaultOverlayProgram = loadShaderProgram(OVERLAY_VERTEX_SOURCE, OVERLAY_FRAGMENT_SOURCE, 1);
    q.program = defaultOverlayProgram;
    overlayInitialised = 1;
}

} // namespace

Mesh overlayQuad = makeOverlayQuad();
ShaderProgram defaultOverlayProgram = 0;
float overlayAlphaOverride = -1.0f;

//----------------------------------------------------------------------------------
// Module Functions Definition

void drawOverlay(const Texture* textures, int count, float x, float y, float width, float height, unsigned int colour,
                 int blendMode, ShaderProgram program)
{
    Camera* rememberedCamera = currentCamera;
    if (!overlayInitialised)
        initOverlay();
    Mesh& q = overlayQuad;

    // The quad has five slots; more would be written past them.
    if (!textures || count < 0)
        count = 0;
    if (count > OVERLAY_MAX_TEXTURES)
        count = OVERLAY_MAX_TEXTURES;
    int hasTex = 0;
    for (int i = 0; i < count; ++i) {
        q.textures[i] = textures[i];
        if (textures[i] > 0)
            hasTex = 1;
    }
    for (int i = count; i < OVERLAY_MAX_TEXTURES; ++i)
        q.textures[i] = -1;

    // A program that did not build (the present pass's from the data folder, say) would raise
    // a GL error at every draw: the quad is drawn plain instead.
    q.program = isProgramLinked(program) ? program : defaultOverlayProgram;

    // Read by the coming bindMesh through the queue, so it must outlive it.
    float rgba[4];
    rgba[0] = (float)(colour >> 24) / 255.0f;
    rgba[1] = (float)((colour >> 16) & 255) / 255.0f;
    rgba[2] = (float)((colour >> 8) & 255) / 255.0f;
    rgba[3] = overlayAlphaOverride != -1.0f ? overlayAlphaOverride : (float)(colour & 255) / 255.0f;
    queueUniformVec4("vcol", rgba);
    queueUniformInt("hasTex", hasTex);

    // Scale first, then move; the cleared flag keeps updateMeshMatrices off this matrix.
    Mat4 scaling;
    makeScaling(scaling, width, height, 1.0f);
    makeTranslation(q.translationMatrix, 2.0f * x - 1.0f, 2.0f * y - 1.0f, 0.0f);
    multiplyMatrices(q.modelMatrix, scaling, q.translationMatrix);
    q.dirty = 0;

    currentCamera = nullptr;
    glDisable(GL_DEPTH_TEST);
    int previousBlendMode = currentBlendMode;
    setBlendMode(blendMode);
    bindMesh(&q);
    bindVertexAttributes(&q);
    glDrawElements(GL_TRIANGLES, (GLsizei)(3 * q.triangleCount), GL_UNSIGNED_SHORT, nullptr);
    setBlendMode(previousBlendMode);
    glEnable(GL_DEPTH_TEST);
    currentCamera = rememberedCamera;
}

void drawFullScreenOverlay(const Texture* textures, int count, int blendMode, ShaderProgram program)
{
    drawOverlay(textures, count, 0.5f, 0.5f, 1.0f, 1.0f, 0xFFFFFFFFu, blendMode, program);
}

void drawLetterbox()
{
    float aspect;
    if (currentCamera) {
        aspect = currentCamera->aspect;
    } else {
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        aspect = viewport[2] > 0 ? (float)viewport[3] / (float)viewport[2] : 0.0f;
    }
    float h = 1.0f - (1.0f / aspect) * 0.5625f;
    if (!(h >= 0.0f))
        return;
    const Texture none[1] = {-1};
    drawOverlay(none, 1, 0.5f, h * 0.25f, 1.0f, h * 0.5f, 0x000000FFu, BLEND_OPAQUE, -1);
    drawOverlay(none, 1, 0.5f, 1.0f - h * 0.25f, 1.0f, h * 0.5f, 0x000000FFu, BLEND_OPAQUE, -1);
}
