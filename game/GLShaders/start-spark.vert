// The fountain's particles: eye-space corners through the projection alone, with texture
// coordinates and the particle's intensity and alpha as vertex colour.
attribute vec3 aV;
attribute vec2 aUV0;
attribute vec4 aC;
uniform mat4 u_projMatrix;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    vUV = aUV0;
    vColor = aC;
    gl_Position = u_projMatrix * vec4(aV, 1.0);
}
