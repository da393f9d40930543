// Reading a glTF 2.0 model for the importer.
#include "gltf_source.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Extensions that replace or multiply the geometry: without them the file's accessors are
// not the model.
const char* const GEOMETRY_EXTENSIONS[] = {
    "KHR_draco_mesh_compression",
    "EXT_meshopt_compression",
    "KHR_meshopt_compression",
    "EXT_mesh_gpu_instancing",
};

// Required extensions whose absence changes only the look of a material, which the engine's
// own shaders decide anyway, or that the accessor reader handles.
const char* const HARMLESS_EXTENSIONS[] = {
    "KHR_mesh_quantization",      "KHR_materials_pbrSpecularGlossiness",
    "KHR_materials_unlit",        "KHR_materials_emissive_strength",
    "KHR_materials_ior",          "KHR_materials_specular",
    "KHR_materials_clearcoat",    "KHR_materials_sheen",
    "KHR_materials_transmission", "KHR_materials_volume",
    "KHR_texture_transform",      "KHR_lights_punctual",
};

// Compares whole names, case included, by a linear scan, so a name that merely begins like a table
// entry does not match. The caller passes the table's length because the pointer no longer carries
// it.
bool listed(const std::string& name, const char* const* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (name == table[i])
            return true;
    }
    return false;
}

// Common tail of importFail and importNote. A va_list can be walked only once, so each caller
// starts and ends its own and hands it over for this single pass.
void vprint(const char* format, va_list args)
{
    std::fputs("tanvelo-import: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

// Reduces a parser message to something that fits one stderr line. When there is no line break,
// find_first_of gives npos and substr keeps the whole text; text that starts with a break comes
// back empty, which callers must allow for.
std::string firstLine(const std::string& text)
{
    size_t end = text.find_first_of("\r\n");
    std::string line = text.substr(0, end);
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Runs two tests with opposite defaults: a name in extensionsUsed is refused only when it is on
// the geometry list, while a name in extensionsRequired is refused unless it is on the harmless
// list. An optional extension that is on neither list therefore passes without a word.
int checkExtensions(const tinygltf::Model& model)
{
    // Geometry extensions are looked for among the used ones, not just the required ones, so a
    // model that offers plain accessors as a fallback is refused as well.
    for (const std::string& name : model.extensionsUsed) {
        if (listed(name, GEOMETRY_EXTENSIONS, std::size(GEOMETRY_EXTENSIONS)))
            return importFail(
                "the model's geometry is stored with the extension %s, which the "
                "importer cannot read",
                name.c_str());
    }
    // Supporting a new required extension means adding it to HARMLESS_EXTENSIONS, otherwise
    // loading stops here.
    for (const std::string& name : model.extensionsRequired) {
        if (!listed(name, HARMLESS_EXTENSIONS, std::size(HARMLESS_EXTENSIONS)))
            return importFail(
                "the model requires the extension %s, which the importer does not "
                "know",
                name.c_str());
    }
    return 1;
}

// Maps a stored integer to the fraction it stands for under glTF's rules. Signed types divide by
// their largest positive value, so the most negative one would fall just below -1 and is clamped:
// a byte of -128 gives -1.0079 and becomes -1, while -127 gives exactly -1.
double normalised(int componentType, int64_t raw)
{
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        return std::fmax((double)raw / 127.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return (double)raw / 255.0;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
        return std::fmax((double)raw / 32767.0, -1.0);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        return (double)raw / 65535.0;
    // Everything not named above is treated as a 32-bit unsigned integer, matching the default
    // branch of readComponent.
    default:
        return (double)raw / 4294967295.0;
    }
}

// One component at p; the caller has checked that its bytes lie inside the buffer.
double readComponent(const unsigned char* p, int componentType, bool normalize)
{
    // Wide enough for every integer type read below, signed or unsigned, so that one conversion at
    // the end serves them all.
    int64_t raw;
    switch (componentType) {
    // Floating-point values return at once and ignore the normalize flag, which has a meaning for
    // integers only. The copy through memcpy avoids reading a float from an address that may not
    // be aligned for it.
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_DOUBLE: {
        double d;
        std::memcpy(&d, p, 8);
        return d;
    }
    // The cast restores the sign: the byte 0xFF is read as -1 here but as 255 in the unsigned
    // case.
    case TINYGLTF_COMPONENT_TYPE_BYTE:
        raw = (int8_t)p[0];
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        raw = p[0];
        break;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t s;
        std::memcpy(&s, p, 2);
        raw = s;
        break;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t s;
        std::memcpy(&s, p, 2);
        raw = s;
        break;
    }
    default: {
        uint32_t u;
        std::memcpy(&u, p, 4);
        raw = u;
        break;
    }
    }
    return normalize ? normalised(componentType, raw) : (double)raw;
}

// Where `count` elements of `elementSize` bytes, `stride` apart, start in a buffer view;
// null after a message when any of them would lie outside it.
const unsigned char* viewData(const tinygltf::Model& model, int view, size_t offset, size_t count, size_t elementSize,
                              size_t* stride, const char* what, int accessor)
{
    // The checks go from view to buffer to byte range, each one making the next lookup valid.
    // Indices come straight from the file, and a negative one means that no view or buffer was
    // named.
    if (view < 0 || (size_t)view >= model.bufferViews.size()) {
        importFail("%s: accessor %d names buffer view %d, which the model does not have", what, accessor, view);
        return nullptr;
    }
    const tinygltf::BufferView& bv = model.bufferViews[view];
    if (bv.buffer < 0 || (size_t)bv.buffer >= model.buffers.size()) {
        importFail("%s: buffer view %d names buffer %d, which the model does not have", what, view, bv.buffer);
        return nullptr;
    }
    const tinygltf::Buffer& buffer = model.buffers[bv.buffer];
    // The offset is compared first so that the subtraction cannot wrap below zero. Adding offset
    // and length instead could overflow and let a huge length through.
    if (bv.byteOffset > buffer.data.size() || bv.byteLength > buffer.data.size() - bv.byteOffset) {
        importFail("%s: buffer view %d reaches past the end of buffer %d (%zu bytes)", what, view, bv.buffer,
                   buffer.data.size());
        return nullptr;
    }
    *stride = bv.byteStride ? bv.byteStride : elementSize;
    // A view without a stride is tightly packed and takes the element size. A smaller explicit
    // stride would make neighbouring elements overlap, so it is refused.
    if (*stride < elementSize) {
        importFail("%s: accessor %d has elements of %zu bytes in a stride of %zu", what, accessor, elementSize,
                   *stride);
        return nullptr;
    }
    // With no elements, count - 1 would wrap, and there are no bytes to check. Otherwise the end
    // of the last element decides, without padding after it: 3 elements of 12 bytes, 16 apart from
    // offset 4, end at 4 + 32 + 12 = 48, so a view of 48 bytes is enough.
    if (count > 0) {
        // In 64 bits with the counts a file can hold, this cannot overflow.
        uint64_t last = (uint64_t)offset + (uint64_t)*stride * (count - 1) + elementSize;
        // Every element takes at least one byte, so a count above the view's length is already
        // impossible.
        if (count > (uint64_t)bv.byteLength || last > bv.byteLength) {
            importFail("%s: accessor %d reaches past the end of buffer view %d", what, accessor, view);
            return nullptr;
        }
    }
    return buffer.data.data() + bv.byteOffset + offset;
}

// The component types that readRaw accepts. It must pass before the component size is asked for,
// since the element size and all the bounds checks are built on that size.
bool validComponentType(int type)
{
    return type == TINYGLTF_COMPONENT_TYPE_BYTE || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           type == TINYGLTF_COMPONENT_TYPE_SHORT || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
           type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT || type == TINYGLTF_COMPONENT_TYPE_FLOAT;
}

// Raw accessor contents, sparse substitutions included; *components per element.
int readRaw(const tinygltf::Model& model, int index, const char* what, std::vector<double>& values, size_t* count,
            int* components)
{
    // The order of the checks matters here: the index before the accessor is touched, then the
    // types, then the count, and only after that the allocation.
    if (index < 0 || (size_t)index >= model.accessors.size())
        return importFail("%s: accessor %d is not in the model", what, index);
    const tinygltf::Accessor& a = model.accessors[index];
    // tinygltf answers an unknown element type with a negative number, which the next test catches
    // before it is turned into a size.
    int n = tinygltf::GetNumComponentsInType((uint32_t)a.type);
    if (n <= 0 || !validComponentType(a.componentType))
        return importFail("%s: accessor %d has an unknown type", what, index);
    // glTF starts each matrix column on a 4-byte boundary. A MAT3 of bytes would count as 9 bytes
    // in the element size below although its columns lie 4 bytes apart, so components would be
    // read from the wrong places.
    if ((a.type == TINYGLTF_TYPE_MAT2 || a.type == TINYGLTF_TYPE_MAT3) &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
        return importFail(
            "%s: accessor %d holds padded integer matrices, which the importer "
            "does not read",
            what, index);
    const size_t componentSize = (size_t)tinygltf::GetComponentSizeInBytes((uint32_t)a.componentType);
    const size_t elementSize = componentSize * (size_t)n;
    // A count beyond what any buffer could hold would only make the allocation below fail.
    if (a.count > ((size_t)1 << 28))
        return importFail("%s: accessor %d claims %zu elements", what, index, a.count);

    // The zeros are part of the result: glTF defines an accessor without a buffer view as all
    // zeros, and sparse values may then replace some of them.
    values.assign(a.count * (size_t)n, 0.0);
    if (a.bufferView >= 0) {
        size_t stride;
        const unsigned char* data =
            viewData(model, a.bufferView, a.byteOffset, a.count, elementSize, &stride, what, index);
        if (!data)
            return 0;
        // Elements are a stride apart in the file but packed in the result: component c of element
        // e lands at e * n + c, so with 3 components, element 2 fills places 6 to 8.
        for (size_t e = 0; e < a.count; ++e) {
            for (int c = 0; c < n; ++c)
                values[e * n + c] = readComponent(data + e * stride + c * componentSize, a.componentType, a.normalized);
        }
    }
    // Has to follow the dense read, which would otherwise overwrite the substituted elements.
    if (a.sparse.isSparse) {
        // The sparse count is signed in tinygltf, so a negative value is refused before the cast
        // below could turn it into a huge size.
        if (a.sparse.count < 0 || (size_t)a.sparse.count > a.count)
            return importFail("%s: accessor %d has %d sparse values for %zu elements", what, index, a.sparse.count,
                              a.count);
        int indexType = a.sparse.indices.componentType;
        if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return importFail("%s: accessor %d has sparse indices of an unknown type", what, index);
        size_t sparseCount = (size_t)a.sparse.count, indexStride, valueStride;
        size_t indexSize = (size_t)tinygltf::GetComponentSizeInBytes((uint32_t)indexType);
        const unsigned char* indices = viewData(model, a.sparse.indices.bufferView, (size_t)a.sparse.indices.byteOffset,
                                                sparseCount, indexSize, &indexStride, what, index);
        if (!indices)
            return 0;
        const unsigned char* subst = viewData(model, a.sparse.values.bufferView, (size_t)a.sparse.values.byteOffset,
                                              sparseCount, elementSize, &valueStride, what, index);
        if (!subst)
            return 0;
        // Sparse data is tightly packed whatever the view says.
        for (size_t s = 0; s < sparseCount; ++s) {
            // The target is an element number, not a component number. A double holds every 32-bit
            // integer exactly, so the trip through readComponent loses nothing. When an index
            // occurs twice, the later value wins.
            size_t target = (size_t)readComponent(indices + s * indexSize, indexType, false);
            if (target >= a.count)
                return importFail(
                    "%s: accessor %d has a sparse index %zu at or beyond its %zu "
                    "elements",
                    what, index, target, a.count);
            for (int c = 0; c < n; ++c)
                values[target * n + c] =
                    readComponent(subst + s * elementSize + c * componentSize, a.componentType, a.normalized);
        }
    }
    *count = a.count;
    *components = n;
    // The count and the components are set only on this path; after a failure the caller must not
    // use them, and values may be partly filled.
    return 1;
}

}

int importFail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
    return 0;
}

void importNote(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

int loadGltfModel(tinygltf::Model& model, const std::string& path)
{
    // Zeroed and read with a length check, so a file shorter than four bytes is simply taken as
    // the text form, and the parser reports what is wrong with it.
    unsigned char magic[4] = {0, 0, 0, 0};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return importFail("cannot open <%s>", path.c_str());
    size_t got = std::fread(magic, 1, 4, file);
    std::fclose(file);
    bool binary = got == 4 && std::memcmp(magic, "glTF", 4) == 0;

    tinygltf::TinyGLTF loader;
    std::string error, warning;
    bool loaded = false;
    // tinygltf's JSON parser is the one place that may throw.
    try {
        loaded = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                        : loader.LoadASCIIFromFile(&model, &error, &warning, path);
    } catch (const std::exception& e) {
        return importFail("<%s> is not a glTF file: %s", path.c_str(), e.what());
    }
    // A refused extension explains a failure better than what the parser stumbled on.
    if (!checkExtensions(model))
        return 0;
    // An error text counts as failure even when the loader returned true. The warning is the
    // second choice for the reason, and a fixed phrase covers the case where both are empty.
    if (!loaded || !error.empty()) {
        std::string reason = firstLine(error.empty() ? warning : error);
        return importFail("<%s> cannot be read: %s", path.c_str(),
                          reason.empty() ? "not a glTF 2.0 file" : reason.c_str());
    }
    // A warning does not stop the import; only its first line is shown.
    if (!warning.empty())
        importNote("<%s>: %s", path.c_str(), firstLine(warning).c_str());
    return 1;
}

int readAccessor(const tinygltf::Model& model, int index, int expected, const char* what, std::vector<double>& values,
                 size_t* count)
{
    // Set by readRaw from the accessor's type, so the comparison below is between what the file
    // declares and what the caller is prepared to index.
    int components;
    if (!readRaw(model, index, what, values, count, &components))
        return 0;
    if (expected && components != expected)
        return importFail("%s: accessor %d has %d components per element, not %d", what, index, components, expected);
    // Only float components can fail this test. Stopping NaN and infinity here spares later
    // arithmetic from spreading them. The message names the element: with 3 components, value 7
    // belongs to element 2.
    for (size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i]))
            return importFail("%s: accessor %d holds a number that is not finite (element %zu)", what, index,
                              i / (size_t)components);
    }
    return 1;
}

int readIndexAccessor(const tinygltf::Model& model, int index, const char* what, std::vector<uint32_t>& values,
                      size_t* count)
{
    // These tests must come before readRaw, which would accept floats and apply normalisation, and
    // a fraction cut to an integer would look like a valid index. An accessor number outside the
    // model skips them and is reported by readRaw, so the message appears once.
    if (index >= 0 && (size_t)index < model.accessors.size()) {
        int type = model.accessors[index].componentType;
        if (type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
            type != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return importFail("%s: accessor %d does not hold unsigned integers", what, index);
        if (model.accessors[index].normalized)
            return importFail("%s: accessor %d is normalised", what, index);
    }
    std::vector<double> raw;
    int components;
    if (!readRaw(model, index, what, raw, count, &components))
        return 0;
    // The casts are exact because only unsigned integers of up to 32 bits get this far. The result
    // holds count times the accessor's components, and no caller limit on the values is checked
    // here.
    values.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i)
        values[i] = (uint32_t)raw[i];
    return 1;
}
