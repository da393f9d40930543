#version 130
// Presentation: tone-maps the linear half-float scene image, smooths its edges (FXAA: finds the
// edge through a pixel and how far it runs, then shifts the pixel's sample across it by how
// near its end is) and encodes it as sRGB, with a light vignette.
uniform sampler2D tex0; // scene target, linear light
uniform vec4 vcol;      // overlay colour, white for the scene

in vec2 uv;

const float EXPOSURE = 1.1;
const float EDGE_THRESHOLD = 0.125;  // contrast, relative to the brightest neighbour, worth smoothing
const float EDGE_THRESHOLD_MIN = 0.0312;
const float SUBPIXEL = 0.25;         // how much of a lone pixel's aliasing is blended away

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

// The presented colour between texels: blended after the tone curve, as the eye would average
// finer pixels (blending the scene's linear light first would fatten bright edges).
vec3 presentedBetween(vec2 p) {
    ivec2 size = textureSize(tex0, 0);
    vec2 t = p * vec2(size) - 0.5;
    ivec2 i = ivec2(floor(t));
    vec2 f = t - floor(t);
    ivec2 top = size - 1;
    vec3 a = encodeSrgb(toneMap(max(texelFetch(tex0, clamp(i, ivec2(0), top), 0).rgb, vec3(0.0))));
    vec3 b = encodeSrgb(toneMap(max(texelFetch(tex0, clamp(i + ivec2(1, 0), ivec2(0), top), 0).rgb, vec3(0.0))));
    vec3 c = encodeSrgb(toneMap(max(texelFetch(tex0, clamp(i + ivec2(0, 1), ivec2(0), top), 0).rgb, vec3(0.0))));
    vec3 d = encodeSrgb(toneMap(max(texelFetch(tex0, clamp(i + ivec2(1, 1), ivec2(0), top), 0).rgb, vec3(0.0))));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// What the edge search compares at p: perceptual brightness, plus a share of the red-blue
// difference so that edges between colours of the same brightness are found too.
float lumaAt(vec2 p) {
    vec3 c = toneMap(max(textureLod(tex0, p, 0.0).rgb, vec3(0.0)));
    return sqrt(dot(c, vec3(0.299, 0.587, 0.114))) + 0.5 * (sqrt(c.r) - sqrt(c.b));
}

// Edge search along the edge through this pixel, up to twelve steps each way.
const float SEARCH_STEPS[12] = float[12](1.0, 1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0);

vec3 smoothEdges(vec2 p) {
#ifdef PRESENT_WITHOUT_AA
    return presented(p);
#else
    vec2 texel = 1.0 / vec2(textureSize(tex0, 0));
    float m = lumaAt(p);
    float n = lumaAt(p + vec2(0.0, -1.0) * texel);
    float s = lumaAt(p + vec2(0.0, 1.0) * texel);
    float e = lumaAt(p + vec2(1.0, 0.0) * texel);
    float w = lumaAt(p + vec2(-1.0, 0.0) * texel);
    float high = max(max(max(n, s), max(e, w)), m);
    float low = min(min(min(n, s), min(e, w)), m);
    float range = high - low;
    if (range < max(EDGE_THRESHOLD_MIN, high * EDGE_THRESHOLD)) return presented(p);
    float nw = lumaAt(p + vec2(-1.0, -1.0) * texel);
    float ne = lumaAt(p + vec2(1.0, -1.0) * texel);
    float sw = lumaAt(p + vec2(-1.0, 1.0) * texel);
    float se = lumaAt(p + vec2(1.0, 1.0) * texel);

    // Which way the edge runs, from the second differences across it.
    float edgeHorizontal = abs(-2.0 * w + nw + sw) + 2.0 * abs(-2.0 * m + n + s) + abs(-2.0 * e + ne + se);
    float edgeVertical = abs(-2.0 * s + sw + se) + 2.0 * abs(-2.0 * m + w + e) + abs(-2.0 * n + nw + ne);
    bool horizontal = edgeHorizontal >= edgeVertical;
    float stepLength = horizontal ? texel.y : texel.x;
    float luma1 = horizontal ? n : w;
    float luma2 = horizontal ? s : e;
    float gradient1 = luma1 - m;
    float gradient2 = luma2 - m;
    bool steepest1 = abs(gradient1) >= abs(gradient2);
    float gradientScaled = 0.25 * max(abs(gradient1), abs(gradient2));
    float localAverage;
    if (steepest1) {
        stepLength = -stepLength;
        localAverage = 0.5 * (luma1 + m);
    } else {
        localAverage = 0.5 * (luma2 + m);
    }

    // Walk both ways along the edge, half a texel over, until its contrast ends.
    vec2 edge = p;
    if (horizontal) edge.y += stepLength * 0.5;
    else edge.x += stepLength * 0.5;
    vec2 along = horizontal ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);
    vec2 p1 = edge - along;
    vec2 p2 = edge + along;
    float end1 = lumaAt(p1) - localAverage;
    float end2 = lumaAt(p2) - localAverage;
    bool done1 = abs(end1) >= gradientScaled;
    bool done2 = abs(end2) >= gradientScaled;
    for (int i = 1; i < 12 && !(done1 && done2); ++i) {
        if (!done1) {
            p1 -= along * SEARCH_STEPS[i];
            end1 = lumaAt(p1) - localAverage;
            done1 = abs(end1) >= gradientScaled;
        }
        if (!done2) {
            p2 += along * SEARCH_STEPS[i];
            end2 = lumaAt(p2) - localAverage;
            done2 = abs(end2) >= gradientScaled;
        }
    }
    float distance1 = horizontal ? p.x - p1.x : p.y - p1.y;
    float distance2 = horizontal ? p2.x - p.x : p2.y - p.y;
    bool nearer1 = distance1 < distance2;
    float nearest = min(distance1, distance2);
    // Blend only where the edge's nearer end turns the same way as this pixel's side of it.
    bool centreBelow = m < localAverage;
    bool correct = ((nearer1 ? end1 : end2) < 0.0) != centreBelow;
    float offset = correct ? 0.5 - nearest / (distance1 + distance2) : 0.0;

    // Lone bright or dark pixels: blend by how far they stand out of their neighbourhood.
    float average = (2.0 * (n + s + e + w) + nw + ne + sw + se) / 12.0;
    float subpixel = clamp(abs(average - m) / range, 0.0, 1.0);
    subpixel = (-2.0 * subpixel + 3.0) * subpixel * subpixel;
    offset = max(offset, subpixel * subpixel * SUBPIXEL);

    vec2 q = p;
    if (horizontal) q.y += offset * stepLength;
    else q.x += offset * stepLength;
    return presentedBetween(q);
#endif
}

void main() {
    vec2 d = uv - 0.5;
    float vignette = 1.0 - 0.22 * dot(d, d) * 2.0;
    gl_FragColor = vec4(smoothEdges(uv) * vignette * vcol.rgb, 1.0);
}
