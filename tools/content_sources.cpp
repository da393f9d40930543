/*
 * Holds the source folder, preset by the build, and joins file names to it.
 */
#include "tools/content_sources.h"

#include "base/file.h" // Required for: joinPath

const char* contentDir = TANVELO_CONTENT_DIR;

std::string contentPath(const char* name)
{
    return joinPath(contentDir, name);
}
