// Reading a glTF 2.0 model for the importer: the file through tinygltf, the checks that keep
// the rest safe (extensions that change the geometry, accessor bounds, finite numbers) and
// accessors read out as doubles. Every failure is told on stderr once, where it is found.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h> // Required for: tinygltf::Model

// Both print "tanvelo-import: " and the text on stderr; importFail always returns 0, so that a
// check can end with `return importFail(...)`.
int importFail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void importNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parses MODEL (.gltf with its buffers and pictures, or .glb, told apart by the first bytes)
// and refuses extensions it cannot honour. 1 on success.
int loadGltfModel(tinygltf::Model& model, const std::string& path);

// Accessor `index` as `components` values per element (the type's, checked against
// `expected` when that is not 0), normalised integers mapped to [0, 1] or [-1, 1], sparse
// substitutions applied. `what` names the accessor's use in messages.
int readAccessor(const tinygltf::Model& model, int index, int expected, const char* what, std::vector<double>& values,
                 size_t* count);
// An index or joint accessor: unsigned integer components only.
int readIndexAccessor(const tinygltf::Model& model, int index, const char* what, std::vector<uint32_t>& values,
                      size_t* count);
