// Shader sources of the production: copied from content/ into the data directory, some of
// them scrambled with the engine's key.
#pragma once

int writeShaders(const char* dataDir);
