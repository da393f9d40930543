// Shader sources of the production: copied from content/ into the data directory, some of
// them scrambled with the engine's key.
#pragma once

constexpr int SHADER_FILE_COUNT = 8;
// Every GLSL file the asset table names; each is a source of its own under content/.
extern const char* const SHADER_FILE_NAMES[SHADER_FILE_COUNT];

constexpr int SHADER_PIECE_COUNT = 2;
// The pieces those files include (`#include "NAME"` lines, put in place by the generator).
extern const char* const SHADER_PIECE_NAMES[SHADER_PIECE_COUNT];

int writeShaders(const char* dataDir);
// The data file made from that source, or every shader for a piece; 0 for a name that is none
// of them.
int writeShader(const char* dataDir, const char* name);
