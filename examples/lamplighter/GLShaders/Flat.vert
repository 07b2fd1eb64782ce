// Unlit meshes, placed by the model rows.
attribute vec4 aV;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewProjMatrix;
void main(void) {
    vec4 p = vec4(aV.xyz, 1.0);
    gl_Position = u_viewProjMatrix * vec4(dot(aM0, p), dot(aM1, p), dot(aM2, p), 1.0);
}
