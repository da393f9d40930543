// Where the content generator reads the hand-written sources (shaders, choreography, score):
// the source tree's content/ the build was made from, or the folder given with --content.
#pragma once

#include <string>

extern const char* contentDir;

// A file in that folder.
std::string contentPath(const char* name);
