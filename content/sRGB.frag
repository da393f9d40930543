#version 130
// Presentation: tone-maps the linear half-float scene image and encodes it as sRGB.
uniform sampler2D tex0; // scene target, linear light
uniform vec4 vcol;      // overlay colour, white for the scene

in vec2 uv;

const float EXPOSURE = 1.1;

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

void main() {
    vec3 linear = max(texture(tex0, uv).rgb, vec3(0.0));
    gl_FragColor = vec4(encodeSrgb(toneMap(linear)) * vcol.rgb, 1.0);
}
