#version 130
// Presentation: tone-maps the linear half-float scene image, smooths its edges (FXAA: blends
// along the edge across steps of luma) and encodes it as sRGB, with a light vignette.
uniform sampler2D tex0; // scene target, linear light
uniform vec4 vcol;      // overlay colour, white for the scene

in vec2 uv;

const float EXPOSURE = 1.1;
const float EDGE_THRESHOLD = 0.0625;  // contrast, relative to the brightest neighbour, worth smoothing
const float EDGE_THRESHOLD_MIN = 0.02;
const float SPAN_MAX = 8.0;           // texels along the edge

// Filmic curve fitted to the usual film response; keeps blacks and rolls highlights off.
vec3 toneMap(vec3 x) {
    x *= EXPOSURE;
    return clamp((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

vec3 encodeSrgb(vec3 c) {
    vec3 low = c * 12.92;
    vec3 high = 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055;
    return mix(low, high, step(vec3(0.0031308), c));
}

vec3 presented(vec2 p) {
    return encodeSrgb(toneMap(max(textureLod(tex0, p, 0.0).rgb, vec3(0.0))));
}

float luma(vec3 c) {
    return dot(c, vec3(0.299, 0.587, 0.114));
}

vec3 smoothEdges(vec2 p) {
    vec2 texel = 1.0 / vec2(textureSize(tex0, 0));
    vec3 middle = presented(p);
#ifdef PRESENT_WITHOUT_AA
    return middle;
#else
    float lm = luma(middle);
    float nw = luma(presented(p + vec2(-1.0, -1.0) * texel));
    float ne = luma(presented(p + vec2(1.0, -1.0) * texel));
    float sw = luma(presented(p + vec2(-1.0, 1.0) * texel));
    float se = luma(presented(p + vec2(1.0, 1.0) * texel));
    float low = min(lm, min(min(nw, ne), min(sw, se)));
    float high = max(lm, max(max(nw, ne), max(sw, se)));
    if (high - low < max(EDGE_THRESHOLD_MIN, high * EDGE_THRESHOLD)) return middle;
    vec2 dir = vec2(-((nw + ne) - (sw + se)), (nw + sw) - (ne + se));
    float reduce = max((nw + ne + sw + se) * 0.25 * 0.125, 1.0 / 128.0);
    float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-SPAN_MAX), vec2(SPAN_MAX)) * texel;
    vec3 inner = 0.5 * (presented(p + dir * (1.0 / 3.0 - 0.5)) + presented(p + dir * (2.0 / 3.0 - 0.5)));
    vec3 outer = inner * 0.5 + 0.25 * (presented(p - dir * 0.5) + presented(p + dir * 0.5));
    float lo = luma(outer);
    return lo < low || lo > high ? inner : outer;
#endif
}

void main() {
    vec2 d = uv - 0.5;
    float vignette = 1.0 - 0.22 * dot(d, d) * 2.0;
    gl_FragColor = vec4(smoothEdges(uv) * vignette * vcol.rgb, 1.0);
}
