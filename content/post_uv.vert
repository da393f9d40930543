#version 130
// Full-screen image pass: the overlay quad, placed by matM, with its texture coordinate.
in vec3 vpos;
in vec2 vUV;

uniform mat4 matM;

out vec2 uv;

void main() {
    uv = vUV;
    gl_Position = matM * vec4(vpos, 1.0);
}
