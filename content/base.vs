#version 130
// Plain mesh transform for the chrome program: world-space normal and view ray.
in vec3 vpos;
in vec2 vUV;
in vec3 vnrm;

uniform mat4 matM;
uniform mat4 matMM;
uniform mat4 matP;

out vec3 worldNrm;
out vec3 viewRay;
out vec2 uv;

void main() {
    vec4 eye = matM * vec4(vpos, 1.0);
    mat3 model = mat3(matMM);
    mat3 viewRotation = mat3(matM) * transpose(model);
    worldNrm = model * vnrm;
    viewRay = transpose(viewRotation) * eye.xyz;
    uv = vUV;
    gl_Position = matP * eye;
}
