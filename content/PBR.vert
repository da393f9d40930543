#version 130
// Shared vertex stage of the three PBR passes: world-space position, normal and tangent, the
// view ray in world space and the camera's rotation for screen-space work.
in vec3 vpos;
in vec2 vUV;
in vec3 vnrm;
in vec3 vtan;
in vec4 vcol;

uniform mat4 matM;  // model, then view
uniform mat4 matMM; // model alone (rigid: meshes are scaled in their vertices)
uniform mat4 matP;

out vec3 worldPos;
out vec3 worldNrm;
out vec3 worldTan;
out vec3 viewRay;      // camera to vertex, world space
out vec2 uv;
out vec4 colour;
out mat3 viewRotation; // world to eye

void main() {
    vec4 eye = matM * vec4(vpos, 1.0);
    mat3 model = mat3(matMM);
    viewRotation = mat3(matM) * transpose(model);
    worldPos = (matMM * vec4(vpos, 1.0)).xyz;
    worldNrm = model * vnrm;
    worldTan = model * vtan;
    viewRay = transpose(viewRotation) * eye.xyz;
    uv = vUV;
    colour = vcol;
    gl_Position = matP * eye;
}
