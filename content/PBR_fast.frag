#version 130
// PBR pass 1: direct light plus the first capture's cube map as reflection and ambient light;
// roughness picks the cube map's mip level. Used for the second reflection capture.
uniform samplerCube texcube0; // scene captured from the origin
#include "PBR_world.glsl"
#include "PBR_environment.glsl"

void main() {
    float kind = surfaceKind();
    vec3 c;
    if (drawnByWorld(kind, c)) {
        gl_FragColor = vec4(c, 1.0);
        return;
    }
    Surface s = readSurface();
    adjustSurface(s, kind);
    c = worldLight(s, kind);
    vec3 reflection;
    c += environmentLight(s, reflection);
    gl_FragColor = vec4(cityFog(c * (1.0 - s.glow) + s.emission, kind), 1.0);
}
