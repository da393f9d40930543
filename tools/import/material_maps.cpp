// A glTF material as the engine's three texture maps.
#include "material_maps.h"

#include <cmath>

#include "gltf_source.h"

namespace {

// The shaders decode colour maps with pow(c, 2.2).
constexpr double DISPLAY_GAMMA = 2.2;

// One decoded picture of the model, read as values 0 to 1 per channel.
struct Picture {
    // Borrowed from the model, which must outlive the Picture. Null stands for "no picture":
    // channelAt then answers 1.0 and the 1 x 1 size gives a one-pixel map, so the material factors
    // alone decide the colour.
    const tinygltf::Image* image = nullptr;
    int width = 1;
    int height = 1;
};

// The picture of texture `index`; 1 with picture.image null when there is none to use.
int findPicture(const tinygltf::Model& model, int index, int texCoord, const char* what, Picture& picture)
{
    // Reset first, so each early return of 1 below leaves the one-pixel state without a picture.
    picture = Picture{};
    if (index < 0)
        return 1;
    if ((size_t)index >= model.textures.size())
        return importFail("%s names texture %d, which the model does not have", what, index);
    int source = model.textures[index].source;
    if (source < 0 || (size_t)source >= model.images.size()) {
        importNote("%s has no picture in a format the importer reads; left out", what);
        return 1;
    }
    const tinygltf::Image& image = model.images[source];
    // A 16-bit channel takes two bytes. The size check below is what lets channelAt index the data
    // unchecked: a 4 x 4 RGBA picture of 16 bits must hold at least 128 bytes.
    size_t bytes = image.bits == 16 ? 2 : 1;
    if (image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4 ||
        (image.bits != 8 && image.bits != 16) ||
        image.image.size() < (size_t)image.width * image.height * image.component * bytes)
        return importFail("%s: picture %d could not be decoded", what, source);
    if (image.width > 16384 || image.height > 16384)
        return importFail("%s: picture %d is %d x %d pixels, a texture takes 1 to 16384 per side", what, source,
                          image.width, image.height);
    // Only a note: the picture is still used, read with the first coordinate set.
    if (texCoord != 0)
        importNote("%s uses texture coordinates %d; the engine's meshes carry the first set only", what, texCoord);
    picture.image = &image;
    picture.width = image.width;
    picture.height = image.height;
    return 1;
}

// Channel c (0 red to 3 alpha) of the pixel nearest to (x + 0.5, y + 0.5) of a width x height
// grid laid over the picture; 1 where the picture has no such channel.
double channelAt(const Picture& p, int x, int y, int width, int height, int c)
{
    if (!p.image)
        return 1.0;
    const tinygltf::Image& image = *p.image;
    // Samples at the cell's centre, which keeps the result inside the picture for x below width.
    // With equal sizes px is x; for a picture 4 wide on a grid 2 wide, x = 1 gives 1.5 * 4 / 2 =
    // 3.
    int px = (int)((x + 0.5) * image.width / width);
    int py = (int)((y + 0.5) * image.height / height);
    int n = image.component;
    // Grey pictures give their value to red, green and blue.
    int channel = n <= 2 ? (c == 3 ? (n == 2 ? 1 : -1) : 0) : (c < n ? c : -1);
    // Reached for alpha of a picture without it, and for blue of any picture lacking that channel;
    // 1.0 leaves the factors as they are.
    if (channel < 0)
        return 1.0;
    size_t at = ((size_t)py * image.width + px) * n + channel;
    // The low byte comes first, so 0x34 0x12 reads as 0x1234.
    if (image.bits == 16)
        return (image.image[2 * at] | image.image[2 * at + 1] << 8) / 65535.0;
    return image.image[at] / 255.0;
}

// Clamps before rounding, since a value outside 0 to 1 would wrap around in the cast.
uint8_t toByte(double v)
{
    v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    return (uint8_t)std::lround(v * 255.0);
}

// Guards against a factor list that is too short as well as NaN and infinity.
double factor(const std::vector<double>& values, size_t i, double otherwise)
{
    return i < values.size() && std::isfinite(values[i]) ? values[i] : otherwise;
}

}

int buildMaterialMaps(const tinygltf::Model& model, int material, MaterialMaps& maps)
{
    static const tinygltf::Material DEFAULT_MATERIAL;
    // Index -1 picks the default material; at() throws when the index is beyond the model's list.
    const tinygltf::Material& m = material >= 0 ? model.materials.at(material) : DEFAULT_MATERIAL;
    const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
    char what[64];

    Picture base;
    std::snprintf(what, sizeof what, "material %d base colour", material);
    if (!findPicture(model, pbr.baseColorTexture.index, pbr.baseColorTexture.texCoord, what, base))
        return 0;
    initImage(maps.colour, base.width, base.height);
    for (int y = 0; y < base.height; ++y) {
        for (int x = 0; x < base.width; ++x) {
            uint8_t* out = pixelAt(maps.colour, x, y);
            for (int c = 0; c < 3; ++c) {
                // The factor applies to linear light, so the value is decoded, multiplied and
                // encoded again. A channel of 0.5 with factor 0.5 becomes 0.5 * 0.5^(1/2.2) =
                // 0.365, byte 93, not 0.25.
                double linear = std::pow(channelAt(base, x, y, base.width, base.height, c), DISPLAY_GAMMA);
                linear *= factor(pbr.baseColorFactor, c, 1.0);
                out[c] = toByte(std::pow(linear, 1.0 / DISPLAY_GAMMA));
            }
            out[3] = 255;
        }
    }

    Picture normal;
    std::snprintf(what, sizeof what, "material %d normal", material);
    if (!findPicture(model, m.normalTexture.index, m.normalTexture.texCoord, what, normal))
        return 0;
    // Without a picture maps.normal is left untouched, so callers must look at hasNormal first.
    maps.hasNormal = normal.image != nullptr;
    if (maps.hasNormal) {
        double scale = std::isfinite(m.normalTexture.scale) ? m.normalTexture.scale : 1.0;
        initImage(maps.normal, normal.width, normal.height);
        for (int y = 0; y < normal.height; ++y) {
            for (int x = 0; x < normal.width; ++x) {
                double n[3];
                for (int c = 0; c < 3; ++c)
                    n[c] = channelAt(normal, x, y, normal.width, normal.height, c) * 2.0 - 1.0;
                // Only x and y are scaled; the division by the length below then turns the change
                // into a steeper or flatter tilt of a unit vector.
                n[0] *= scale;
                n[1] *= scale;
                double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                uint8_t* out = pixelAt(maps.normal, x, y);
                // A vector of length zero has no direction and would divide by zero; it becomes
                // 0.5, 0.5, 1, which points straight out.
                for (int c = 0; c < 3; ++c)
                    out[c] = toByte(l > 0.0 ? (n[c] / l + 1.0) * 0.5 : c == 2 ? 1.0 : 0.5);
                out[3] = 255;
            }
        }
    }

    Picture mr, occlusion;
    std::snprintf(what, sizeof what, "material %d metallic-roughness", material);
    if (!findPicture(model, pbr.metallicRoughnessTexture.index, pbr.metallicRoughnessTexture.texCoord, what, mr))
        return 0;
    std::snprintf(what, sizeof what, "material %d occlusion", material);
    if (!findPicture(model, m.occlusionTexture.index, m.occlusionTexture.texCoord, what, occlusion))
        return 0;
    // The map takes the size of the metallic-roughness picture, else that of the occlusion
    // picture, else one pixel. When both exist with different sizes, channelAt resamples occlusion
    // to the nearest pixel.
    const Picture& size = mr.image ? mr : occlusion;
    const double roughness = std::isfinite(pbr.roughnessFactor) ? pbr.roughnessFactor : 1.0;
    const double metal = std::isfinite(pbr.metallicFactor) ? pbr.metallicFactor : 1.0;
    const double strength = std::isfinite(m.occlusionTexture.strength) ? m.occlusionTexture.strength : 1.0;
    initImage(maps.gma, size.width, size.height);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            uint8_t* out = pixelAt(maps.gma, x, y);
            // Gloss is the inverse of roughness: factor 0.8 and green 0.5 give 1 - 0.4 = 0.6, byte
            // 153.
            out[0] = toByte(1.0 - roughness * channelAt(mr, x, y, size.width, size.height, 1));
            out[1] = toByte(metal * channelAt(mr, x, y, size.width, size.height, 2));
            double occ = occlusion.image ? channelAt(occlusion, x, y, size.width, size.height, 0) : 1.0;
            // Strength blends from 1 (no darkening) towards the picture: strength 0.5 and red 0.2
            // give 1 + 0.5 * -0.8 = 0.6.
            out[2] = toByte(1.0 + strength * (occ - 1.0));
            out[3] = 255;
        }
    }
    return 1;
}
