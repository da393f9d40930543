#version 130
// PBR pass 2, the final view: direct light, the second capture's cube map (which already holds
// the first one's reflections) and the half-size image of pass 1 in tex4, which adds nearby
// screen content to smooth reflections and a soft glow around bright parts; then the scene's
// colour grade, taken from the hue of its world.
uniform samplerCube texcube0; // scene captured from the origin, with reflections
uniform sampler2D tex4;       // pass 1 seen through this camera, half size, mipmapped
uniform vec2 iResolution;
#include "PBR_world.glsl"
#include "PBR_environment.glsl"

const float SCREEN_REFLECTION = 0.35; // share of screen content in a mirror reflection
const float GLOW = 0.06;

// Shadows lean towards the hue of the world's sky (its cube map seen from below, averaged),
// highlights towards a warm white.
vec3 grade(vec3 c) {
    vec3 sky = textureLod(texcube0, cubeDirection(vec3(0.0, 1.0, 0.0)), 12.0).rgb;
    vec3 hue = sky / max(dot(sky, vec3(1.0 / 3.0)), 1e-4);
    hue = clamp(hue, vec3(0.4), vec3(1.8));
    float w = smoothstep(0.0, 0.8, luminance(c));
    return c * mix(mix(vec3(1.0), hue, 0.35), vec3(1.06, 1.0, 0.92), w);
}

void main() {
    float kind = surfaceKind();
    vec3 c;
    if (drawnByWorld(kind, c)) {
        gl_FragColor = vec4(grade(c), 1.0);
        return;
    }
    Surface s = readSurface();
    adjustSurface(s, kind);
    c = worldLight(s, kind);
    vec3 reflection;
    c += environmentLight(s, reflection);
    // Screen-space reflection, approximate: follow the reflected ray a little way across the
    // screen; weaker for rough surfaces and near the screen's edges.
    vec2 screen = gl_FragCoord.xy / iResolution;
    vec3 r = viewRotation * reflect(-s.v, s.n);
    vec2 target = screen + r.xy * 0.12;
    vec2 edge = smoothstep(vec2(0.0), vec2(0.1), target) * smoothstep(vec2(0.0), vec2(0.1), 1.0 - target);
    float weight = SCREEN_REFLECTION * (1.0 - s.roughness) * edge.x * edge.y * (1.0 - s.glow);
    vec3 seen = textureLod(tex4, target, s.roughness * 5.0).rgb;
    float nv = max(dot(s.n, s.v), 1e-3);
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metal);
    c += (seen - reflection) * weight * environmentBrdf(f0, s.roughness, nv) * s.occlusion;
    c += textureLod(tex4, screen, 4.0).rgb * GLOW;
    gl_FragColor = vec4(grade(cityFog(c * (1.0 - s.glow) + s.emission, kind)), 1.0);
}
