/*
 * Renders a scene in three passes and puts the result on the framebuffer bound by the caller.
 * Passes 0 and 1 each fill a cube map and then a mipmapped 2D image, and pass 2 draws the final
 * view into the scene target, which is then shown through srgbShader. The target indexes are
 * globals that must be set before the captures do anything. The order matters: prepare runs before
 * the draws of its pass, and a later pass can sample what an earlier one captured.
 */
#include "post/compositor.h"

#include <GL/glew.h>

#include "base/log.h" // Required for: checkGlError
#include "post/render_targets.h"
#include "render/material.h" // Required for: BLEND_OPAQUE
#include "render/overlay.h"  // Required for: drawFullScreenOverlay

//----------------------------------------------------------------------------------
// Global Variables

ShaderProgram srgbShader = 0;

int postWidth = 0;
int postHeight = 0;

int envMapFirst = -1;
int envMapSecond = -1;
int firstPassTarget = -1;
int secondPassTarget = -1;
int sceneTarget = -1;
int targetMipmapsSkipped = 0;

//----------------------------------------------------------------------------------
// Module Functions Definition

void renderEnvironmentMap(int mapIndex, void* userData, SceneDraw draw)
{
    // The range test comes first so that the -1 of a map not yet created never indexes the array.
    if (mapIndex < 0 || mapIndex >= MAX_ENVIRONMENT_MAPS || environmentMaps[mapIndex].size == 0)
        return;
    const EnvironmentMap& e = environmentMaps[mapIndex];

    GLint savedFramebuffer = 0;
    GLint savedViewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    checkGlError();
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    checkGlError();

    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)e.framebuffer);
    checkGlError();
    // One depth buffer serves all six faces, so a callback that did not clear depth would test a
    // face against the previous one.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, (GLuint)e.depthBuffer);
    checkGlError();
    glViewport(0, 0, e.size, e.size);
    checkGlError();

    for (int face = 0; face < 6; ++face) {
        // The six cube face constants are consecutive, so face 3 selects -Y.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                               (GLuint)e.colorTexture, 0);
        checkGlError();
        draw(userData, face);
        // An error of the callback is reported before the next face.
        checkGlError();
    }

    glActiveTexture(GL_TEXTURE0);
    checkGlError();
    glBindTexture(GL_TEXTURE_CUBE_MAP, (GLuint)e.colorTexture);
    checkGlError();
    // Mipmaps are built from level 0 of all six faces, so this has to wait until the loop is done.
    if (!targetMipmapsSkipped)
        glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    checkGlError();

    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)savedFramebuffer);
    checkGlError();
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    checkGlError();
}

void renderMipmappedTarget(int targetIndex, SceneDraw draw)
{
    // Without a target the callback would draw into whatever framebuffer is bound; a target
    // without pixels has nothing to draw into.
    if (!renderTargetHasPixels(targetIndex))
        return;
    bindRenderTarget(targetIndex);
    draw(nullptr, -1);
    unbindRenderTarget(targetIndex);

    glBindTexture(GL_TEXTURE_2D, (GLuint)renderTargetTexture(targetIndex));
    glEnable(GL_TEXTURE_2D);
    if (!targetMipmapsSkipped)
        glGenerateMipmap(GL_TEXTURE_2D);
    // These settings belong to the texture object, so they still hold when a later pass samples
    // it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
}

void renderScene(ScenePrepare prepare, SceneDraw draw, void* userData)
{
    prepare(0);
    checkGlError();
    renderEnvironmentMap(envMapFirst, userData, draw);
    checkGlError();
    renderMipmappedTarget(firstPassTarget, draw);
    checkGlError();

    prepare(1);
    renderEnvironmentMap(envMapSecond, userData, draw);
    checkGlError();
    renderMipmappedTarget(secondPassTarget, draw);
    checkGlError();

    prepare(2);
    bindRenderTarget(sceneTarget);
    checkGlError();
    // The final view goes only into the scene target, never into the window directly.
    if (renderTargetHasPixels(sceneTarget))
        draw(nullptr, -1);
    checkGlError();
    // The target must be unbound before the overlay reads its texture: sampling an image while
    // drawing into it is undefined in GL.
    unbindRenderTarget(sceneTarget);
    checkGlError();

    const Texture scene[1] = {renderTargetTexture(sceneTarget)};
    drawFullScreenOverlay(scene, 1, BLEND_OPAQUE, srgbShader);
    checkGlError();
}
