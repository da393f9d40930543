// The files the authoring mode writes back (the choreography, sync tracks), replaced
// atomically: a temporary file beside the target renamed over it, with the previous contents
// kept as <name>.bak. A reader (the live reload, the generator) never sees half a file.
#pragma once

#include <string>

// Writes bytes to <path>.tmp, keeps the current file as <path>.bak (when there is one) and
// renames the temporary file to path. 1 on success; 0 with a logged message naming the file,
// and path as it was.
int replaceFileAtomically(const char* path, const std::string& bytes);
