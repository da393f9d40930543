/*
 * Rasterises a font into a single-channel texture atlas and draws text and filled panels from it
 * as textured quads. startHudFont has to succeed first: it fills the glyph table, texture, program
 * and buffer, then sets hudFont.ready, which the queueing and drawing functions check. The queue
 * functions turn each panel or character into six vertices in one CPU-side array shared through
 * hud, and drawHudQueue uploads that array, draws it and empties it. Quads blend in the order they
 * were queued, with no depth test, so a panel must be queued before the text that sits on it.
 * Starting and drawing both need a current GL context; queueing touches memory alone.
 */
#include "edit/hud_font.h"

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <vector>

#include "base/log.h"      // Required for: logMessage, checkGlError
#include "assets/shader.h" // Required for: loadShaderProgram (fixed attribute locations)

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
HudFont hudFont = {};

constexpr int FIRST_GLYPH = 32; // space
constexpr int LAST_GLYPH = 126; // '~'
// 126 - 32 + 1 = 95 glyphs, at indices 0 to 94, which leaves index 95 for the solid cell.
constexpr int GLYPH_COUNT = LAST_GLYPH - FIRST_GLYPH + 1;
constexpr int SOLID_CELL = GLYPH_COUNT; // an all-covered cell for panels
constexpr int ATLAS_COLUMNS = 16;
constexpr int FLOATS_PER_VERTEX = 8; // x, y, u, v, r, g, b, a
constexpr int VERTICES_PER_QUAD = 6;

// The engine's attribute names, for their fixed locations.
static const char HUD_VERTEX_SOURCE[] =
    "#version 110\nattribute vec2 vpos;\nattribute vec2 vUV;\nattribute vec4 vcol;\nuniform vec2 iResolution;\n"
    "varying vec2 uv;\nvarying vec4 colour;\n"
    "void main() {\n  uv = vUV;\n  colour = vcol;\n"
    "  gl_Position = vec4(vpos.x / iResolution.x * 2.0 - 1.0, 1.0 - vpos.y / iResolution.y * 2.0, 0.0, 1.0);\n}\n";
// The atlas is uploaded as GL_ALPHA, so coverage is in the sample's alpha, and the colour comes
// from the vertex alone.
static const char HUD_FRAGMENT_SOURCE[] =
    "#version 110\nuniform sampler2D tex0;\nvarying vec2 uv;\nvarying vec4 colour;\n"
    "void main() {\n  gl_FragColor = vec4(colour.rgb, colour.a * texture2D(tex0, uv).a);\n}\n";

// These must match the locations loadShaderProgram gives vpos, vUV and vcol; a mismatch would feed
// the wrong data to the shader.
constexpr GLuint ATTRIBUTE_POSITION = 0;
constexpr GLuint ATTRIBUTE_UV = 1;
constexpr GLuint ATTRIBUTE_COLOUR = 4;

// Offsets and sizes are in pixels, while u and v are fractions of the atlas, so a new atlas size
// means recomputing every entry.
struct HudGlyph {
    int left, top; // bitmap offset from the pen position and the baseline
    int width, height;
    float u0, v0, u1, v1;
};

static struct {
    HudGlyph glyphs[GLYPH_COUNT + 1];
    GLuint texture;
    GLuint buffer;
    ShaderProgram program;
    GLint resolutionLocation;
    // Room for 4096 * 6 * 8 = 196608 floats. The GL buffer is created with the same byte size, so
    // a full queue fits its upload.
    float vertices[HUD_MAX_QUADS * VERTICES_PER_QUAD * FLOATS_PER_VERTEX];
    int quadCount;
} hud;

//----------------------------------------------------------------------------------
// Module Functions Definition: atlas
//----------------------------------------------------------------------------------
static int failFont(FT_Library library, FT_Face face, const char* message, const char* path)
{
    logMessage("Edit: %s <%s>; the on-screen state is off\n", message, path);
    hudFont.ready = 0;
    if (face)
        FT_Done_Face(face);
    if (library)
        FT_Done_FreeType(library);
    return 0;
}

int startHudFont(const char* path, int pixelSize)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library))
        return failFont(nullptr, nullptr, "FreeType does not start for the font", path);
    if (FT_New_Face(library, path, 0, &face))
        return failFont(library, nullptr, "cannot read the font", path);
    if (FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixelSize))
        return failFont(library, face, "cannot size the font", path);

    // FreeType's size metrics are in 1/64 pixel, so the shift by 6 gives whole pixels: 960 becomes
    // 15. The descender is negative below the baseline and is negated first: -256 becomes 4.
    int ascent = (int)(face->size->metrics.ascender >> 6);
    int descent = (int)(-face->size->metrics.descender >> 6);
    // The two extra pixels leave a one-texel margin around a glyph copied at offset 1, which keeps
    // neighbouring cells apart.
    int cellWidth = (int)(face->size->metrics.max_advance >> 6) + 2;
    int cellHeight = ascent + descent + 2;
    // Rounds up to whole rows: 96 cells in 16 columns give (96 + 15) / 16 = 6.
    int rows = (GLYPH_COUNT + 1 + ATLAS_COLUMNS - 1) / ATLAS_COLUMNS;
    int atlasWidth = ATLAS_COLUMNS * cellWidth;
    int atlasHeight = rows * cellHeight;
    std::vector<unsigned char> atlas((size_t)atlasWidth * atlasHeight, 0);

    for (int i = 0; i <= GLYPH_COUNT; ++i) {
        int cellX = (i % ATLAS_COLUMNS) * cellWidth;
        int cellY = (i / ATLAS_COLUMNS) * cellHeight;
        HudGlyph& g = hud.glyphs[i];
        if (i == SOLID_CELL) {
            for (int y = 1; y < cellHeight - 1; ++y)
                std::memset(&atlas[(size_t)(cellY + y) * atlasWidth + cellX + 1], 255, (size_t)cellWidth - 2);
            // The texture coordinates lie one texel inside the filled area, so a panel stretched
            // to any size samples full coverage and not the clear margin. The 1 by 1 size is not
            // used for panels, which bring their own.
            g = {0,
                 0,
                 1,
                 1,
                 (cellX + 2.0f) / atlasWidth,
                 (cellY + 2.0f) / atlasHeight,
                 (cellX + cellWidth - 2.0f) / atlasWidth,
                 (cellY + cellHeight - 2.0f) / atlasHeight};
            continue;
        }
        if (FT_Load_Char(face, (FT_ULong)(FIRST_GLYPH + i), FT_LOAD_RENDER))
            return failFont(library, face, "cannot render a glyph of the font", path);
        // This refers to the face's single glyph slot, which the next FT_Load_Char overwrites, so
        // the pixels are copied out within this pass.
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // The copy starts one texel into the cell, so cellWidth - 1 is the most that stays inside
        // it. A larger bitmap loses its right or bottom edge instead of overwriting the next cell.
        int width = (int)bitmap.width < cellWidth - 1 ? (int)bitmap.width : cellWidth - 1;
        int height = (int)bitmap.rows < cellHeight - 1 ? (int)bitmap.rows : cellHeight - 1;
        // Source rows are bitmap.pitch bytes apart, which can be more than the width. A glyph with
        // no pixels, such as the space, copies nothing.
        for (int y = 0; y < height; ++y)
            std::memcpy(&atlas[(size_t)(cellY + 1 + y) * atlasWidth + cellX + 1],
                        bitmap.buffer + (size_t)y * bitmap.pitch, (size_t)width);
        g.left = face->glyph->bitmap_left;
        g.top = face->glyph->bitmap_top;
        g.width = width;
        g.height = height;
        // With 12-pixel cells, 'A' (index 33) is in column 1, so cellX is 12 and u0 is 13/192; a
        // width of 9 puts u1 at 22/192.
        g.u0 = (cellX + 1.0f) / atlasWidth;
        g.v0 = (cellY + 1.0f) / atlasHeight;
        g.u1 = (cellX + 1.0f + width) / atlasWidth;
        g.v1 = (cellY + 1.0f + height) / atlasHeight;
    }
    // Must come before FT_Done_Face, because the metrics belong to the face.
    hudFont.pixelSize = pixelSize;
    hudFont.advance = (int)(face->size->metrics.max_advance >> 6);
    hudFont.ascent = ascent;
    hudFont.lineHeight = (int)(face->size->metrics.height >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // Called again when the window's size asks for another font size: the atlas is made
    // again in the same texture, the program and buffer stay.
    if (hud.program <= 0)
        hud.program = loadShaderProgram(HUD_VERTEX_SOURCE, HUD_FRAGMENT_SOURCE, 1);
    if (hud.program <= 0) {
        logMessage("Edit: the on-screen text program does not build; the on-screen state is off\n");
        return 0;
    }
    hud.resolutionLocation = glGetUniformLocation((GLuint)hud.program, "iResolution");

    GLint previousTexture = 0, previousBuffer = 0, previousAlignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previousBuffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    if (!hud.texture)
        glGenTextures(1, &hud.texture);
    glBindTexture(GL_TEXTURE_2D, hud.texture);
    // The atlas rows are packed without padding, and this tells GL so whatever alignment was set
    // before.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Specifies the storage anew, so an atlas of another size can replace the old one under the
    // same texture name.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlasWidth, atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE, atlas.data());
    // Glyph quads map one texel to one pixel, so nearest sampling keeps them sharp. The texture
    // has no mipmaps, and GL's default minifying filter would leave it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    glBindTexture(GL_TEXTURE_2D, (GLuint)previousTexture);

    // The size does not depend on the font, so one allocation serves every later atlas.
    if (!hud.buffer) {
        glGenBuffers(1, &hud.buffer);
        glBindBuffer(GL_ARRAY_BUFFER, hud.buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof hud.vertices, nullptr, GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)previousBuffer);
    }
    checkGlError();
    hudFont.ready = 1;
    return 1;
}

//----------------------------------------------------------------------------------
// Module Functions Definition: queue
//----------------------------------------------------------------------------------
static void queueQuad(float x0, float y0, float x1, float y1, const HudGlyph& g, unsigned colour)
{
    if (hud.quadCount >= HUD_MAX_QUADS)
        return;
    // Unpacks 0xRRGGBBAA from the top byte down: 0xFFD060FF gives 1.0, 208/255, 96/255 and 1.0.
    float r = (float)(colour >> 24) / 255.0f;
    float gr = (float)((colour >> 16) & 255) / 255.0f;
    float b = (float)((colour >> 8) & 255) / 255.0f;
    float a = (float)(colour & 255) / 255.0f;
    // Two triangles that share the diagonal from top left to bottom right.
    const float corners[VERTICES_PER_QUAD][4] = {
        {x0, y0, g.u0, g.v0}, {x1, y0, g.u1, g.v0}, {x1, y1, g.u1, g.v1},
        {x0, y0, g.u0, g.v0}, {x1, y1, g.u1, g.v1}, {x0, y1, g.u0, g.v1},
    };
    float* out = &hud.vertices[(size_t)hud.quadCount * VERTICES_PER_QUAD * FLOATS_PER_VERTEX];
    for (const auto& c : corners) {
        const float vertex[FLOATS_PER_VERTEX] = {c[0], c[1], c[2], c[3], r, gr, b, a};
        std::memcpy(out, vertex, sizeof vertex);
        out += FLOATS_PER_VERTEX;
    }
    ++hud.quadCount;
}

void queueHudPanel(int x, int y, int width, int height, unsigned colour)
{
    if (hudFont.ready)
        queueQuad((float)x, (float)y, (float)(x + width), (float)(y + height), hud.glyphs[SOLID_CELL], colour);
}

void queueHudText(int x, int y, const char* text, unsigned colour)
{
    if (!hudFont.ready)
        return;
    int baseline = y + hudFont.ascent;
    for (const char* c = text; *c; ++c, x += hudFont.advance) {
        // Without the unsigned cast, bytes above 127 could be negative. Text is taken byte by
        // byte, so a two-byte UTF-8 character shows as two question marks, and a newline shows as
        // one.
        int code = (unsigned char)*c;
        if (code < FIRST_GLYPH || code > LAST_GLYPH)
            code = '?';
        const HudGlyph& g = hud.glyphs[code - FIRST_GLYPH];
        // Blank glyphs use up no quad; the pen still moves on, because the loop header advances
        // it.
        if (g.width == 0 || g.height == 0)
            continue;
        // top counts upwards from the baseline while window y grows downwards, hence the
        // subtraction: baseline 25 and top 11 start the quad at 14.
        float x0 = (float)(x + g.left), y0 = (float)(baseline - g.top);
        queueQuad(x0, y0, x0 + (float)g.width, y0 + (float)g.height, g, colour);
    }
}

//----------------------------------------------------------------------------------
// Module Functions Definition: drawing
//----------------------------------------------------------------------------------
// What the draw changes, read before and put back after: the production's code keeps its own
// records of some of it (the blend mode) and would not set it again.
struct SavedGlState {
    GLint program, arrayBuffer, framebuffer, activeTexture, texture;
    GLint viewport[4];
    GLint blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha;
    GLboolean blend, depthTest, cullFace, depthMask;
    GLint attributeEnabled[3];
};

static const GLuint HUD_ATTRIBUTES[3] = {ATTRIBUTE_POSITION, ATTRIBUTE_UV, ATTRIBUTE_COLOUR};

static void saveGlState(SavedGlState* s)
{
    glGetIntegerv(GL_CURRENT_PROGRAM, &s->program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s->arrayBuffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s->framebuffer);
    // The active unit is recorded before switching to unit 0, whose texture binding is the one the
    // draw replaces.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s->activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s->texture);
    glGetIntegerv(GL_VIEWPORT, s->viewport);
    glGetIntegerv(GL_BLEND_SRC_RGB, &s->blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &s->blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &s->blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &s->blendDstAlpha);
    s->blend = glIsEnabled(GL_BLEND);
    s->depthTest = glIsEnabled(GL_DEPTH_TEST);
    s->cullFace = glIsEnabled(GL_CULL_FACE);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s->depthMask);
    for (int i = 0; i < 3; ++i)
        glGetVertexAttribiv(HUD_ATTRIBUTES[i], GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s->attributeEnabled[i]);
}

static void setEnabled(GLenum capability, GLboolean on)
{
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

static void restoreGlState(const SavedGlState& s)
{
    // The draw enables all three arrays, so only those that were off before need changing.
    for (int i = 0; i < 3; ++i)
        if (!s.attributeEnabled[i])
            glDisableVertexAttribArray(HUD_ATTRIBUTES[i]);
    glDepthMask(s.depthMask);
    setEnabled(GL_CULL_FACE, s.cullFace);
    setEnabled(GL_DEPTH_TEST, s.depthTest);
    setEnabled(GL_BLEND, s.blend);
    glBlendFuncSeparate((GLenum)s.blendSrcRgb, (GLenum)s.blendDstRgb, (GLenum)s.blendSrcAlpha, (GLenum)s.blendDstAlpha);
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    // Has to run while unit 0 is still active; after the next call the texture could land on
    // another unit.
    glBindTexture(GL_TEXTURE_2D, (GLuint)s.texture);
    glActiveTexture((GLenum)s.activeTexture);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)s.framebuffer);
    glBindBuffer(GL_ARRAY_BUFFER, (GLuint)s.arrayBuffer);
    glUseProgram((GLuint)s.program);
}

void drawHudQueue(int windowWidth, int windowHeight)
{
    // The queue is emptied even when nothing can be drawn, so quads do not pile up into a later
    // frame.
    if (!hudFont.ready || hud.quadCount == 0 || windowWidth <= 0 || windowHeight <= 0) {
        hud.quadCount = 0;
        return;
    }
    SavedGlState saved;
    saveGlState(&saved);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, windowWidth, windowHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that an opaque window stays opaque: drawing 0.5 over 1.0 gives
    // 0.5 + 0.5 = 1.0, where GL_SRC_ALPHA would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram((GLuint)hud.program);
    // Sets the program in use, so it must follow glUseProgram.
    glUniform2f(hud.resolutionLocation, (float)windowWidth, (float)windowHeight);
    glBindTexture(GL_TEXTURE_2D, hud.texture);

    glBindBuffer(GL_ARRAY_BUFFER, hud.buffer);
    // Uploads just the queued part: 100 quads are 100 * 6 * 8 * 4 = 19200 bytes.
    GLsizeiptr bytes = (GLsizeiptr)hud.quadCount * VERTICES_PER_QUAD * FLOATS_PER_VERTEX * sizeof(float);
    glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, hud.vertices);
    // Each vertex is 32 bytes: position at 0, texture coordinates at 8, colour at 16. The pointers
    // refer to the buffer bound at the time of the call, so hud.buffer is bound before them.
    const GLsizei stride = FLOATS_PER_VERTEX * sizeof(float);
    glEnableVertexAttribArray(ATTRIBUTE_POSITION);
    glVertexAttribPointer(ATTRIBUTE_POSITION, 2, GL_FLOAT, GL_FALSE, stride, (const void*)0);
    glEnableVertexAttribArray(ATTRIBUTE_UV);
    glVertexAttribPointer(ATTRIBUTE_UV, 2, GL_FLOAT, GL_FALSE, stride, (const void*)(2 * sizeof(float)));
    glEnableVertexAttribArray(ATTRIBUTE_COLOUR);
    glVertexAttribPointer(ATTRIBUTE_COLOUR, 4, GL_FLOAT, GL_FALSE, stride, (const void*)(4 * sizeof(float)));
    glDrawArrays(GL_TRIANGLES, 0, hud.quadCount * VERTICES_PER_QUAD);

    restoreGlState(saved);
    checkGlError();
    hud.quadCount = 0;
}
