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

const float STUDIO_KINDS = 25.5; // surface kinds (whole part of u) of the TV scene's studio

void main() {
    mat3 model = mat3(matMM);
    vec3 p = vpos;
    vec3 n = vnrm;
    vec3 t = vtan;
    if (vUV.x > STUDIO_KINDS) {
        // The studio comes with every TV: only the set on the ring's +z side draws it, undoing
        // that set's own motion so that it stays where it was built.
        vec3 offset = matMM[3].xyz;
        if (abs(offset.x) > 1.0 || offset.z < 0.0) {
            gl_Position = vec4(0.0, 0.0, -2.0, 1.0);
            return;
        }
        mat3 back = transpose(model);
        p = back * (vpos - offset);
        n = back * vnrm;
        t = back * vtan;
    }
    vec4 eye = matM * vec4(p, 1.0);
    viewRotation = mat3(matM) * transpose(model);
    worldPos = (matMM * vec4(p, 1.0)).xyz;
    worldNrm = model * n;
    worldTan = model * t;
    viewRay = transpose(viewRotation) * eye.xyz;
    uv = vUV;
    colour = vcol;
    gl_Position = matP * eye;
}
