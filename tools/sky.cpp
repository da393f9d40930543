// The sky: a ball around the camera and the "ennis" panorama it shows, an evening sky over
// hills with the sun where the PBR shaders put their sun light.
#include "content_parts.h"

#include <algorithm>
#include <cmath>

#include "content_files.h"
#include "mesh_builder.h"
#include "procedural.h"

namespace {

constexpr float SKY_RADIUS = 1500.0f;
// Towards the sun in the engine's world space (the shaders' SUN_DIR); files store z negated.
constexpr float SUN_WORLD[3] = {-0.6f, 0.5f, 0.62f};

// Elevation (sine) of about two texels of the 1024-row panorama near the horizon.
constexpr float RIDGE_WIDTH = 2.0f * 3.14159265f / 1024.0f;

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Colour of the panorama at longitude lon and latitude lat (0 at the zenith), the ball's own
// parametrisation.
Rgb skyColour(double lon, double lat, float u, float v)
{
    V3 d = v3(float(std::sin(lat) * std::cos(lon)), float(std::cos(lat)), float(std::sin(lat) * std::sin(lon)));
    V3 sun = normalized(v3(SUN_WORLD[0], SUN_WORLD[1], -SUN_WORLD[2]));
    float elevation = d.y;
    float toSun = std::max(dot(d, sun), 0.0f);
    Rgb zenith{0.10f, 0.22f, 0.52f}, horizon{0.95f, 0.62f, 0.42f}, glow{1.0f, 0.80f, 0.50f};
    float h = clamp01(elevation);
    Rgb c = mixRgb(horizon, zenith, std::pow(h, 0.45f));
    c = mixRgb(c, glow, std::pow(toSun, 8.0f) * 0.8f);
    // Clouds: stretched noise, thinning towards the zenith.
    float cloud = fractalNoise(u * 16.0f, v * 24.0f, 16, 5, 77);
    float cover = clamp01((cloud - 0.52f) * 4.0f) * clamp01(elevation * 6.0f) * (1.0f - h * 0.6f);
    Rgb cloudLit = mixRgb(Rgb{0.85f, 0.55f, 0.55f}, Rgb{1.0f, 0.9f, 0.75f}, std::pow(toSun, 3.0f));
    c = mixRgb(c, cloudLit, cover * 0.85f);
    // Sun disc with a soft edge.
    float disc = clamp01((toSun - 0.9990f) * 2000.0f);
    c = mixRgb(c, Rgb{1.0f, 0.97f, 0.88f}, disc);
    // Hills on the horizon, then fields. The ridge is blended over about a texel of the
    // largest panorama, so that it does not step when magnified.
    float hills = 0.01f + 0.11f * fractalNoise(u * 12.0f, 0.5f, 12, 4, 5);
    float ridge = clamp01((hills - elevation) / RIDGE_WIDTH + 0.5f);
    if (ridge > 0.0f) {
        // Hazy far hills at the horizon, fields in the evening light below.
        float depth = clamp01((hills - elevation) * 8.0f);
        float fields = fractalNoise(u * 64.0f, v * 32.0f, 64, 4, 13);
        Rgb near = mixRgb(Rgb{0.17f, 0.20f, 0.13f}, Rgb{0.26f, 0.26f, 0.17f}, fields);
        c = mixRgb(c, mixRgb(Rgb{0.36f, 0.30f, 0.40f}, near, depth), ridge);
    }
    return c;
}

void drawPanorama(Image& image)
{
    const double pi = 3.14159265358979;
    initImage(image, image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        double lat = pi * (y + 0.5) / image.height;
        for (int x = 0; x < image.width; ++x) {
            double lon = 2 * pi * (x + 0.5) / image.width;
            float u = (x + 0.5f) / image.width, v = (y + 0.5f) / image.height;
            // Alpha: the sky shines by itself (the shaders take alpha as emission).
            setPixel(image, x, y, skyColour(lon, lat, u, v), 0.8f);
        }
    }
}

} // namespace

int writeSky(const char* dataDir)
{
    MeshShape ball;
    addSphere(ball, v3(0, 0, 0), v3(SKY_RADIUS, SKY_RADIUS, SKY_RADIUS), 48, 24, UvRect{}, 1);
    if (!writeBof(joinPath(dataDir, "sky_ball.bof"), ball))
        return 0;
    Image big;
    big.width = 2048;
    big.height = 1024;
    drawPanorama(big);
    if (!writeTga(joinPath(dataDir, "ennis.tga"), big, 1))
        return 0;
    Image small;
    small.width = 1024;
    small.height = 512;
    drawPanorama(small);
    return writeJpeg(joinPath(dataDir, "ennis.jpg"), small, 90);
}
