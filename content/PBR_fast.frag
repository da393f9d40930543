#version 130
// PBR pass 1: direct light plus the first capture's cube map as reflection and ambient light;
// roughness picks the cube map's mip level. Used for the second reflection capture.
uniform samplerCube texcube0; // scene captured from the origin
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
const float SPECULAR_LODS = 7.0; // mip level of a fully rough reflection
const float DIFFUSE_LOD = 6.0;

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

// The capture cameras leave the cube map turned half a turn about z: the scene seen in world
// direction d is stored at (-d.x, -d.y, d.z).
vec3 cubeDirection(vec3 d) {
    return vec3(-d.x, -d.y, d.z);
}

// Split-sum environment term without a lookup table (analytic fit).
vec3 environmentBrdf(vec3 f0, float roughness, float nv) {
    vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = roughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}

vec3 environmentLight(Surface s, out vec3 reflection) {
    float nv = max(dot(s.n, s.v), 1e-3);
    vec3 r = reflect(-s.v, s.n);
    reflection = textureLod(texcube0, cubeDirection(r), s.roughness * SPECULAR_LODS).rgb;
    vec3 irradiance = textureLod(texcube0, cubeDirection(s.n), DIFFUSE_LOD).rgb;
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metal);
    vec3 kd = (1.0 - fresnel(f0, nv)) * (1.0 - s.metal);
    return (kd * s.albedo * irradiance + reflection * environmentBrdf(f0, s.roughness, nv)) * s.occlusion;
}

void main() {
    Surface s = readSurface();
    vec3 c = directLight(s, normalize(SUN_DIR), SUN_COLOUR);
    c += directLight(s, normalize(FILL_DIR), FILL_COLOUR);
    c += AMBIENT * s.albedo * s.occlusion;
    vec3 reflection;
    c += environmentLight(s, reflection);
    gl_FragColor = vec4(c * (1.0 - s.glow) + s.emission, 1.0);
}
