// Shader sources of the production: copied from content/ into the data directory, some of
// them scrambled with the engine's key.
#pragma once

constexpr int SHADER_FILE_COUNT = 8;
// Every GLSL file the asset table names; each is a source of its own under content/.
extern const char* const SHADER_FILE_NAMES[SHADER_FILE_COUNT];

int writeShaders(const char* dataDir);
// The one data file made from that source; 0 for a name that is none of them.
int writeShader(const char* dataDir, const char* name);
