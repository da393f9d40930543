// What the importer writes: the mesh text of BOF1/BAF1 files, and files staged under
// temporary names in the output folder, renamed into place only when all were written, so a
// failed import leaves no file, whole or partial.
#pragma once

#include <string>
#include <vector>

#include "gltf_pose.h"

// Numbers in the shortest text that reads back as the same float, without locale.
std::string encodeMeshText(const ImportMesh& mesh, uint32_t frameCount, int animated);

struct StagedFile {
    std::string path;     // where it goes
    std::string tempPath; // where it is until committed
};

// Makes the output folder (and its parents) when missing. 1 on success.
int prepareOutputDir(const std::string& dir);
// name must be a plain file name: the caller's stems allow no separators.
int stageFile(const std::string& dir, const std::string& name, const void* bytes, size_t size,
              std::vector<StagedFile>& staged);
// Renames every staged file into place; on failure removes what is left staged.
int commitFiles(std::vector<StagedFile>& staged);
void discardFiles(std::vector<StagedFile>& staged);
