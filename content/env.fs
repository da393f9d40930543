#version 130
// Chrome: a mirror of the cube map in slot 0, tinted by the colour map in slot 1.
uniform samplerCube texcube0;
uniform sampler2D tex1;

in vec3 worldNrm;
in vec3 viewRay;
in vec2 uv;

void main() {
    vec3 n = normalize(worldNrm);
    vec3 v = normalize(viewRay);
    vec3 r = reflect(v, n);
    // Same orientation as the captures: world direction d is stored at (-d.x, -d.y, d.z).
    vec3 mirror = textureCube(texcube0, vec3(-r.x, -r.y, r.z)).rgb;
    vec3 tint = pow(texture(tex1, uv).rgb, vec3(2.2));
    float f = 0.6 + 0.4 * pow(1.0 - max(dot(n, -v), 0.0), 5.0);
    gl_FragColor = vec4(mirror * mix(vec3(1.0), tint, 0.5) * f, 1.0);
}
