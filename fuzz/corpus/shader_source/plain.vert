attribute vec3 vpos;
uniform mat4 matP,matM;
void main(){gl_Position=matP*matM*vec4(vpos,1.0);}
