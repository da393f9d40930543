// Small stand-ins for the production's assets: double-sided quads loaded from mesh files the
// test writes, drawn with a program that paints white, and the targets of the processing
// step, so the scenes and the sequencer run against real meshes, targets and programs.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/window_size.h"
#include "assets/mesh.h"
#include "assets/shader.h"
#include "demo/asset_table.h"
#include "demo/data_processing.h"
#include "post/compositor.h"
#include "post/post_chain.h"
#include "render/camera.h"
#include "support/gl_context.h"

inline const char* WHITE_VERTEX =
    "#version 100\nprecision mediump float;\nattribute vec3 vpos;uniform mat4 matM,matP;\n"
    "void main(){gl_Position = matP*matM*vec4(vpos,1.0);}";
inline const char* WHITE_FRAGMENT = "#version 100\nprecision mediump float;\nvoid main(){gl_FragColor = vec4(1.0);}";

// A program that paints one flat colour, so a test can tell the meshes apart on screen.
inline ShaderProgram flatColourProgram(float r, float g, float b)
{
    char fragment[160];
    std::snprintf(fragment, sizeof fragment,
                  "#version 100\nprecision mediump float;\nvoid main(){gl_FragColor = vec4(%d.0,%d.0,%d.0,1.0);}",
                  (int)r, (int)g, (int)b);
    return loadShaderProgram(WHITE_VERTEX, fragment, 1);
}

// A quad of half-size s in the xy plane (or xz when flat), wound both ways; frames > 1
// writes a BAF1 whose frames are the same quad shifted a little.
inline void writeQuadMesh(const char* path, float s, bool flat, int frames = 1)
{
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    if (frames > 1)
        std::fprintf(f, "BAF1 4 4 %d 0 0 0\n", frames);
    else
        std::fprintf(f, "BOF1 4 4 0 0 0\n");
    for (int frame = 0; frame < frames; ++frame) {
        const float corners[4][2] = {{-s, -s}, {-s, s}, {s, s}, {s, -s}};
        for (int v = 0; v < 4; ++v) {
            float a = corners[v][0] + 0.01f * frame, b = corners[v][1];
            if (flat)
                std::fprintf(f, "%d %g 0 %g 0 0\n", v, a, b);
            else
                std::fprintf(f, "%d %g %g 0 0 0\n", v, a, b);
        }
    }
    std::fprintf(f, "0 0 1 2\n1 2 3 0\n2 2 1 0\n3 0 3 2\n");
    std::fclose(f);
}

class SceneTest : public GlTest {
protected:
    ShaderProgram white = 0;

    void loadQuad(Mesh* mesh, const char* name, float s, bool flat, int frames = 1)
    {
        writeQuadMesh(name, s, flat, frames);
        ASSERT_NE(loadMesh(mesh, name), nullptr) << name;
        mesh->program = white;
    }

    void SetUp() override
    {
        GlTest::SetUp();
        white = loadShaderProgram(WHITE_VERTEX, WHITE_FRAGMENT, 1);
        ASSERT_GT(white, 0);
        pbrLightShader = pbrFastShader = pbrShader = white;
        loadQuad(&cityMesh, "city.bof", 0.4f, false);
        for (int i = 0; i < 3; ++i)
            loadQuad(&casualMeshes[i], ("dancer" + std::to_string(i) + ".baf").c_str(), 0.4f, false, 4);
        loadQuad(&tvMesh, "tv.baf", 0.4f, false, 3);
        loadQuad(&ballsMesh, "balls.bof", 100.0f, true);
        loadQuad(&bigmanMesh, "bigman.bof", 100.0f, true, 2);
        windowWidth = 640;
        windowHeight = 360;
        processDemoData();
        mainCamera = Camera{};
        mainCamera.fieldOfView = 70.0f;
        mainCamera.nearPlane = 0.1f;
        mainCamera.farPlane = 500.0f;
        mainCamera.aspect = 360.0f / 640.0f;
        mainCamera.dirty = 1;
        currentCamera = &mainCamera;
        tweakMode = -1;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 360);
    }

    void TearDown() override
    {
        releaseDemoData();
        Mesh* meshes[] = {&cityMesh, &casualMeshes[0], &casualMeshes[1], &casualMeshes[2],
                          &tvMesh,   &ballsMesh,       &bigmanMesh};
        for (Mesh* mesh : meshes) {
            mesh->program = -1; // shared test program: deleted once below
            freeMesh(mesh);
            *mesh = Mesh{};
        }
        glDeleteProgram(white);
        tweakMode = -1;
        currentCamera = &mainCamera;
    }

    // Pixel of the window's back buffer at fractions of the viewport.
    static void pixelAt(float fx, float fy, unsigned char rgba[4])
    {
        glReadPixels((int)(fx * 640), (int)(fy * 360), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    }

    // Whether any pixel of the 640 x 360 back buffer has exactly this colour.
    static bool screenShows(unsigned char r, unsigned char g, unsigned char b)
    {
        static unsigned char pixels[640 * 360 * 4];
        glReadPixels(0, 0, 640, 360, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        for (int i = 0; i < 640 * 360; ++i)
            if (pixels[4 * i] == r && pixels[4 * i + 1] == g && pixels[4 * i + 2] == b)
                return true;
        return false;
    }
};
