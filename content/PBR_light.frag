#version 130
// PBR pass 0: direct light only and emission, in linear light. Used for the first reflection
// capture.
#include "PBR_world.glsl"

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
    gl_FragColor = vec4(cityFog(c * (1.0 - s.glow) + s.emission, kind), 1.0);
}
