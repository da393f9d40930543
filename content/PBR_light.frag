#version 130
// PBR pass 0: direct light only (sun, sky fill, constant ambient) and emission, in linear
// light. Used for the first reflection capture.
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

void main() {
    Surface s = readSurface();
    vec3 c = directLight(s, normalize(SUN_DIR), SUN_COLOUR);
    c += directLight(s, normalize(FILL_DIR), FILL_COLOUR);
    c += AMBIENT * s.albedo * s.occlusion;
    gl_FragColor = vec4(c * (1.0 - s.glow) + s.emission, 1.0);
}
