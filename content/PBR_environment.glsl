// Reflection and ambient light from the cube map in texcube0, for the passes that have one.
const float SPECULAR_LODS = 7.0; // mip level of a fully rough reflection
const float DIFFUSE_LOD = 6.0;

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
