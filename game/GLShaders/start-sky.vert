// The start screen's sky: the skybox cube's corners turned by the view's rotation only, so that
// the cube stays around the eye; the direction is passed on.
attribute vec3 aV;
uniform mat4 u_viewMatrix;
uniform mat4 u_projMatrix;
varying vec3 vDirection;
void main(void) {
    vDirection = aV;
    vec4 turned = u_viewMatrix * vec4(aV, 0.0);
    gl_Position = u_projMatrix * vec4(turned.xyz, 1.0);
}
