// Particles: aV comes in view space, so the projection alone places it; aC is the particle's
// intensity (r, g, b) and alpha from its curves.
attribute vec3 aV;
attribute vec4 aC;
uniform mat4 u_projMatrix;
varying vec4 vColour;
void main(void) {
    vColour = aC;
    gl_Position = u_projMatrix * vec4(aV, 1.0);
}
