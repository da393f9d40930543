// The floor under the production's start-up: only reading and decoding the files that the
// asset table names, row by row as the loader takes them (a file named by several rows is
// read once per row): shader sources read, meshes through the mesh text parser, JPEG files
// decoded by plain libjpeg into one RGB buffer, TGA files through the TGA reader. Nothing goes
// to GL. One benchmark per row kind and one for the whole table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "assets/asset_loader.h" // Required for: AssetEntry, assetKind, ASSET_SHADERS, ASSET_MESHES, ...
#include "assets/mesh.h"         // Required for: MeshData, parseMeshText
#include "common/tga/src/tga.h"  // Required for: TgaFile, openTga, TgaImage, READ_PIXELS, ...
#include "demo/asset_table.h"    // Required for: MeshData, parseMeshText

namespace {

using Bytes = std::vector<unsigned char>;

std::string dataFile(const std::string& name)
{
    return std::string(TEST_DATA_DIR) + "/" + name;
}

bool readFile(const std::string& path, Bytes* out)
{
    out->clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    out->resize(size > 0 ? (size_t)size : 0);
    size_t got = out->empty() ? 0 : std::fread(out->data(), 1, out->size(), file);
    std::fclose(file);
    return got == out->size();
}

bool decodeJpeg(const std::string& path, Bytes* file, Bytes* pixels)
{
    if (!readFile(path, file))
        return false;
    jpeg_decompress_struct decoder;
    jpeg_error_mgr errors;
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, file->data(), (unsigned long)file->size());
    jpeg_read_header(&decoder, TRUE);
    jpeg_start_decompress(&decoder);
    size_t stride = (size_t)decoder.output_width * decoder.output_components;
    pixels->resize(stride * decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = pixels->data() + stride * decoder.output_scanline;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

bool decodeTga(const std::string& path)
{
    TgaFile* file = openTga(path.c_str());
    if (!file)
        return false;
    TgaImage image = {};
    image.flags = READ_PIXELS;
    readTgaImage(file, &image);
    bool ok = (image.flags & READ_PIXELS) != 0;
    freeTgaImage(&image);
    closeTga(file);
    return ok;
}

bool decodeImage(const std::string& name, Bytes* file, Bytes* pixels)
{
    size_t dot = name.rfind('.');
    bool tga = dot != std::string::npos && dot + 1 < name.size() && (name[dot + 1] | 0x20) == 't';
    return tga ? decodeTga(dataFile(name)) : decodeJpeg(dataFile(name), file, pixels);
}

bool parseMesh(const std::string& name, Bytes* file)
{
    if (!readFile(dataFile(name), file))
        return false;
    MeshData data = {};
    if (!parseMeshText(&data, (const char*)file->data(), file->size(), name.c_str()))
        return false;
    std::free(data.vertices);
    std::free(data.indices);
    return true;
}

// One row's files; false when one of them could not be read or decoded.
bool referenceRow(const AssetEntry& row, Bytes* file, Bytes* pixels)
{
    std::string spec = row.spec;
    size_t bar = spec.find('|');
    std::string first = spec.substr(0, bar);
    std::string second = bar == std::string::npos ? "" : spec.substr(bar + 1);
    switch (assetKind(&row)) {
    case ASSET_SHADERS:
        return readFile(dataFile(first), file) && readFile(dataFile(second), file);
    case ASSET_MESHES:
        if (!second.empty() && !decodeImage(second, file, pixels))
            return false;
        return parseMesh(first, file);
    case ASSET_TEXTURES:
        return decodeImage(first, file, pixels);
    }
    return false;
}

void referenceRows(benchmark::State& state, int mask)
{
    Bytes file, pixels;
    int rows = 0;
    for (int i = 0; assetTable[i].target; ++i)
        rows += (assetKind(&assetTable[i]) & mask) != 0;
    for (auto _ : state) {
        for (int i = 0; assetTable[i].target; ++i) {
            if (!(assetKind(&assetTable[i]) & mask))
                continue;
            if (!referenceRow(assetTable[i], &file, &pixels)) {
                state.SkipWithError(
                    ("cannot read or decode " + std::string(assetTable[i].spec) + " in " TEST_DATA_DIR).c_str());
                return;
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = rows;
}

void BM_ReferenceShaders(benchmark::State& state)
{
    referenceRows(state, ASSET_SHADERS);
}
void BM_ReferenceMeshes(benchmark::State& state)
{
    referenceRows(state, ASSET_MESHES);
}
void BM_ReferenceTextures(benchmark::State& state)
{
    referenceRows(state, ASSET_TEXTURES);
}
void BM_ReferenceAllRows(benchmark::State& state)
{
    referenceRows(state, ASSET_ALL);
}

BENCHMARK(BM_ReferenceShaders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceMeshes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceTextures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceAllRows)->Unit(benchmark::kMillisecond);

} // namespace
