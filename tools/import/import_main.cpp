// tanvelo-import: a glTF 2.0 model into the engine's mesh files (BOF1, or BAF1 frames of its
// animation) and texture maps, one mesh per material. Nothing is written unless all of it can
// be; each file written gets one summary line on stdout.
#include <cstdio>
#include <string>
#include <vector>

#include "gltf_pose.h"
#include "gltf_source.h"
#include "import_options.h"
#include "import_output.h"
#include "material_maps.h"

namespace {

// A line for stdout, held back until the files are in place, so that no file is reported as
// written too early.
struct Summary {
    std::string path;
    std::string text;
};

// Derives a file stem from the model's path: "models/old.fox.glb" loses its folder and last
// extension to become "old.fox", then cleanName makes it "old_fox". A path ending in a slash
// leaves nothing and gives "model".
std::string defaultStem(const std::string& model)
{
    size_t slash = model.find_last_of('/');
    std::string name = model.substr(slash == std::string::npos ? 0 : slash + 1);
    size_t dot = name.find_last_of('.');
    // A dot in first place is part of the name and not the start of an extension, so ".fox" keeps
    // its letters and becomes "_fox".
    if (dot != std::string::npos && dot > 0)
        name = name.substr(0, dot);
    name = cleanName(name).substr(0, 32); // room left for a material's name
    return name.empty() ? "model" : name;
}

// Stages one map and queues its summary. On failure it leaves the files staged earlier alone; the
// caller discards them.
int stageTexture(const std::string& dir, const std::string& name, const Image& image, std::vector<StagedFile>& staged,
                 std::vector<Summary>& summaries)
{
    std::vector<uint8_t> bytes = encodeTga(image, 0);
    if (!stageFile(dir, name, bytes.data(), bytes.size(), staged))
        return 0;
    summaries.push_back(
        {dir + "/" + name, std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels"});
    return 1;
}

// Returns the process's exit code, so 0 means success here, whereas the helpers it calls return 0
// for failure. They have already printed the reason by then.
int run(const ImportOptions& options)
{
    tinygltf::Model model;
    if (!loadGltfModel(model, options.model))
        return 1;
    ImportModel imported;
    std::string stem = options.name.empty() ? defaultStem(options.model) : options.name;
    if (!buildImportModel(model, options, stem, imported))
        return 1;

    // Entry i belongs to mesh i throughout this function. All maps are built before the output
    // folder is touched, so a material that fails leaves nothing behind on disk.
    std::vector<MaterialMaps> maps(imported.meshes.size());
    for (size_t i = 0; i < imported.meshes.size(); ++i) {
        if (!buildMaterialMaps(model, imported.meshes[i].material, maps[i]))
            return 1;
    }

    if (!prepareOutputDir(options.outDir))
        return 1;
    // From here on each early return before the commit has to discard the staged files, or their
    // temporary copies stay in the folder.
    std::vector<StagedFile> staged;
    std::vector<Summary> summaries;
    for (size_t i = 0; i < imported.meshes.size(); ++i) {
        const ImportMesh& mesh = imported.meshes[i];
        std::string name = mesh.stem + (imported.animated ? ".baf" : ".bof");
        std::string text = encodeMeshText(mesh, imported.frameCount, imported.animated);
        if (!stageFile(options.outDir, name, text.data(), text.size(), staged)) {
            discardFiles(staged);
            return 1;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%u vertices, %zu triangles, %u frame%s", mesh.vertexCount,
                      mesh.indices.size() / 3, imported.frameCount, imported.frameCount == 1 ? "" : "s");
        summaries.push_back({options.outDir + "/" + name, line});
        // The chain stops at the first failure. The normal map's part is false when the material
        // has none, so its absence is not taken for an error.
        if (!stageTexture(options.outDir, mesh.stem + "_col.tga", maps[i].colour, staged, summaries) ||
            (maps[i].hasNormal &&
             !stageTexture(options.outDir, mesh.stem + "_nrm.tga", maps[i].normal, staged, summaries)) ||
            !stageTexture(options.outDir, mesh.stem + "_gma.tga", maps[i].gma, staged, summaries)) {
            discardFiles(staged);
            return 1;
        }
    }
    // No discard is needed here, since commitFiles removes the temporary files it could not move.
    if (!commitFiles(staged))
        return 1;
    for (const Summary& s : summaries)
        std::printf("wrote %s: %s\n", s.path.c_str(), s.text.c_str());
    if (imported.animated)
        std::printf("animation %s: %u frames at %d fps from %g s\n", imported.animationName.c_str(),
                    imported.frameCount, options.fps, imported.start);
    for (size_t i = 0; i < imported.meshes.size(); ++i) {
        if (!maps[i].hasNormal)
            std::printf("%s has no normal map: no_nrm.jpg serves in its place\n", imported.meshes[i].stem.c_str());
    }
    return 0;
}

}

// A bad command line gives 2 with the usage on stderr. Requested help goes to stdout with 0, and
// has to be tested before run because the model and folder may be empty then.
int main(int argc, char** argv)
{
    ImportOptions options;
    std::string error;
    if (!parseImportOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "tanvelo-import: %s\n%s", error.c_str(), importUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(importUsage(), stdout);
        return 0;
    }
    return run(options);
}
