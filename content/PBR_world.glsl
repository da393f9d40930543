// The part the three PBR fragment stages share: the surface read from the maps, the lights, and
// the worlds the meshes tell apart by their surface kind (u plus an even number): the city at
// night under its sky, the figures, and the studio of the TV scene. Linear light.
uniform sampler2D tex1; // colour (sRGB); alpha = emission
uniform sampler2D tex2; // tangent-space normal; green follows the texture's v
uniform sampler2D tex3; // gloss, metal, occlusion

in vec3 worldPos;
in vec3 worldNrm;
in vec3 worldTan;
in vec3 viewRay;
in vec2 uv;
in vec4 colour;
in mat3 viewRotation;

const float PI = 3.14159265;
const vec3 SUN_DIR = vec3(-0.6, 0.5, 0.62);    // towards the sun (the sun of ennis), world space
const vec3 SUN_COLOUR = vec3(3.4, 2.9, 2.3);
const vec3 FILL_DIR = vec3(0.6, 0.35, -0.72);   // cool light from the opposite sky
const vec3 FILL_COLOUR = vec3(0.35, 0.45, 0.75);
const vec3 AMBIENT = vec3(0.05, 0.055, 0.07);
const float EMISSION_GAIN = 2.0;

const float KIND_CITY = 8.0;
const float KIND_NIGHT_SKY = 10.0;
const float KIND_FIGURE = 16.0;
const float KIND_BACKDROP = 26.0;
const float KIND_FLOOR = 28.0;

// The city at night: a cold moon where the sun would be, warm light from the streets, windows
// brighter than by day, a pool of light on the plaza.
const vec3 MOON_COLOUR = vec3(0.15, 0.18, 0.32);
const vec3 STREET_GLOW = vec3(0.30, 0.16, 0.07);
const vec3 PLAZA_LIGHT = vec3(1.30, 0.92, 0.58);
const float WINDOW_GAIN = 5.0;
const vec3 RIM_COLOUR = vec3(0.55, 0.75, 1.30);
const float FOG_DISTANCE = 1500.0;

float surfaceKind() {
    return 2.0 * floor(uv.x * 0.5);
}

struct Surface {
    vec3 albedo;
    vec3 emission;
    float glow;
    vec3 n;
    vec3 v;
    float roughness;
    float metal;
    float occlusion;
};

Surface readSurface() {
    Surface s;
    vec4 texel = texture(tex1, uv);
    s.albedo = pow(texel.rgb, vec3(2.2)) * colour.rgb;
    s.glow = texel.a;
    s.emission = s.albedo * texel.a * EMISSION_GAIN;
    vec3 gma = texture(tex3, uv).rgb;
    s.roughness = clamp(1.0 - gma.r, 0.05, 1.0);
    s.metal = gma.g;
    s.occlusion = gma.b;
    vec3 n = normalize(worldNrm);
    // The tangent follows v, so it is the bitangent of the map; rebuild an orthogonal frame.
    vec3 b = worldTan - n * dot(n, worldTan);
    b = dot(b, b) > 1e-8 ? normalize(b) : vec3(0.0, 1.0, 0.0);
    vec3 t = cross(b, n);
    vec3 m = texture(tex2, uv).rgb * 2.0 - 1.0;
    s.n = normalize(t * m.x + b * m.y + n * max(m.z, 0.05));
    s.v = normalize(-viewRay);
    return s;
}

float hash(vec3 p) {
    p = fract(p * 0.3183099 + 0.1);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

// The night sky seen in direction d: deep blue above, the city's glow on the horizon, a moon
// behind its haze and a few stars.
vec3 nightSky(vec3 d) {
    float h = d.y;
    vec3 zenith = vec3(0.010, 0.016, 0.050);
    vec3 horizon = vec3(0.105, 0.070, 0.125);
    vec3 c = mix(horizon, zenith, pow(clamp(h, 0.0, 1.0), 0.5));
    c += vec3(0.20, 0.085, 0.035) * exp(-abs(h) * 10.0);
    vec3 moon = normalize(vec3(0.55, 0.42, -0.72));
    float m = max(dot(d, moon), 0.0);
    c += vec3(0.60, 0.68, 0.85) * (smoothstep(0.99955, 0.9997, m) * 6.0 + pow(m, 24.0) * 0.10);
    // One star in some cells of a grid of directions, small enough to stay inside its cell.
    vec3 cell = floor(d * 180.0);
    float star = hash(cell);
    vec3 centre = (cell + 0.5) / 180.0;
    float near = smoothstep(0.0016, 0.0, length(d - normalize(centre)));
    c += vec3(0.9, 0.92, 1.0) * step(0.99, star) * near * smoothstep(0.05, 0.3, h) * (star - 0.99) * 220.0;
    return c;
}

// The studio's dome around the TVs, seen from the origin in direction d: a magenta haze at
// floor height, cyan beams of light going up between the sets, dark above.
vec3 studioDome(vec3 d) {
    float h = d.y;
    vec3 c = mix(vec3(0.16, 0.045, 0.20), vec3(0.018, 0.012, 0.045), smoothstep(0.0, 0.55, h));
    float azimuth = atan(d.z, d.x);
    float beams = pow(0.5 + 0.5 * cos(azimuth * 6.0 + 0.5), 10.0);
    c += vec3(0.04, 0.20, 0.30) * beams * smoothstep(0.85, 0.05, h);
    c += vec3(0.35, 0.10, 0.30) * exp(-abs(h) * 16.0);
    return c;
}

float luminance(vec3 c) {
    return dot(c, vec3(0.2126, 0.7152, 0.0722));
}

vec3 fresnel(vec3 f0, float cosTheta) {
    return f0 + (1.0 - f0) * pow(1.0 - clamp(cosTheta, 0.0, 1.0), 5.0);
}

vec3 directLight(Surface s, vec3 l, vec3 radiance) {
    float nl = dot(s.n, l);
    if (nl <= 0.0) return vec3(0.0);
    float nv = max(dot(s.n, s.v), 1e-3);
    vec3 h = normalize(l + s.v + vec3(0.0, 1e-5, 0.0)); // l = -v would give no half vector
    float nh = max(dot(s.n, h), 0.0);
    float a = s.roughness * s.roughness;
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float ndf = a2 / (PI * d * d);
    float k = (s.roughness + 1.0) * (s.roughness + 1.0) / 8.0;
    float g = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metal);
    vec3 f = fresnel(f0, dot(h, s.v));
    vec3 specular = ndf * g * f / (4.0 * nv * nl + 1e-4);
    vec3 diffuse = (1.0 - f) * (1.0 - s.metal) * s.albedo / PI;
    return (diffuse + specular) * radiance * nl;
}

// Darkening of the ground around the figures' feet at the origin, a little towards the side
// away from the key light.
float contactShade() {
    vec2 centre = -normalize(SUN_DIR).xz * 3.0;
    float r = length(worldPos.xz - centre);
    return mix(0.22, 1.0, smoothstep(4.0, 20.0, r));
}

// Surfaces the shader draws by itself (sky, dome) get their colour; the rest of the surface
// kinds change the maps' surface in place.
bool drawnByWorld(float kind, out vec3 c) {
    c = vec3(0.0);
    if (kind == KIND_NIGHT_SKY) {
        c = nightSky(normalize(viewRay));
        return true;
    }
    if (kind == KIND_BACKDROP) {
        c = studioDome(normalize(worldPos));
        return true;
    }
    return false;
}

void adjustSurface(inout Surface s, float kind) {
    if (kind == KIND_FLOOR) {
        // Black lacquer with lines of light every 40 units; what it reflects comes from the
        // environment passes.
        s.albedo = vec3(0.012, 0.010, 0.016);
        s.roughness = 0.22;
        s.metal = 0.0;
        s.n = vec3(0.0, 1.0, 0.0);
        vec2 cell = abs(fract(worldPos.xz / 40.0) - 0.5) * 40.0;
        vec2 width = fwidth(worldPos.xz) + 0.3;
        vec2 line = 1.0 - smoothstep(vec2(0.0), width, vec2(20.0) - cell);
        float fade = exp(-length(worldPos.xz) / 260.0);
        s.emission = vec3(0.10, 0.35, 0.55) * max(line.x, line.y) * fade * 0.6;
        s.glow = 0.0;
        s.occlusion = contactShade();
    } else if (kind == KIND_CITY) {
        s.emission *= WINDOW_GAIN;
        if (worldPos.y < 0.3) s.occlusion *= contactShade();
        // Walls in the street canyons see little of the sky and of the lit plaza.
        else if (abs(s.n.y) < 0.5) s.occlusion *= 0.5;
    } else if (kind == KIND_FIGURE) {
        // The floor takes light away from the feet.
        s.occlusion *= mix(0.55, 1.0, smoothstep(0.0, 7.0, worldPos.y));
    }
}

// Direct light by surface kind, ambient included, emission not.
vec3 worldLight(Surface s, float kind) {
    if (kind == KIND_CITY) {
        vec3 c = directLight(s, normalize(SUN_DIR), MOON_COLOUR);
        c += s.albedo * s.occlusion * (vec3(0.025, 0.030, 0.060) * (0.6 + 0.4 * s.n.y) +
                                       STREET_GLOW * exp(-max(worldPos.y, 0.0) / 22.0));
        float pool = smoothstep(95.0, 15.0, length(worldPos.xz)) * max(s.n.y, 0.0);
        return c + s.albedo / PI * PLAZA_LIGHT * pool * s.occlusion;
    }
    vec3 c = directLight(s, normalize(SUN_DIR), SUN_COLOUR);
    c += directLight(s, normalize(FILL_DIR), FILL_COLOUR);
    c += AMBIENT * s.albedo * s.occlusion;
    if (kind == KIND_FIGURE) {
        // Rim light from behind the figure, as seen from the camera.
        float rim = pow(1.0 - max(dot(s.n, s.v), 0.0), 3.0);
        c += RIM_COLOUR * rim * (0.35 + 0.65 * s.occlusion) * (1.0 - s.metal * 0.5);
    }
    return c;
}

// Fog over the city: the farther, the more of the horizon's colour.
vec3 cityFog(vec3 c, float kind) {
    if (kind != KIND_CITY) return c;
    float fog = 1.0 - exp(-length(viewRay) / FOG_DISTANCE);
    fog *= mix(1.0, 0.55, smoothstep(0.0, 300.0, worldPos.y));
    vec3 d = normalize(viewRay);
    return mix(c, nightSky(normalize(vec3(d.x, 0.02, d.z))) * 0.8, fog);
}
