// Textures: 2D textures from TGA or JPEG files, cube maps from six TGA files, and release.
#pragma once

// GL texture name; -1 when no texture was made.
typedef int Texture;

Texture loadTexture(Texture* target, const char* path);
Texture loadTgaTexture(Texture* target, const char* path);
Texture loadJpegTexture(Texture* target, const char* path);
Texture loadCubeTexture(Texture* target, const char* pattern);
void freeTexture(Texture* target);
