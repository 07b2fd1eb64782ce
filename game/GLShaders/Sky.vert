// The sky: the skybox cube's corners turned by the view's rotation only, so that the cube stays
// around the eye; the direction is passed on. The cube lies just inside the far end of the depth
// range, so that drawn after the scene it only fills what the scene left empty.
attribute vec3 aV;
uniform mat4 u_viewMatrix;
uniform mat4 u_projMatrix;
varying vec3 vDirection;
void main(void) {
    vDirection = aV;
    vec4 turned = u_viewMatrix * vec4(aV, 0.0);
    vec4 clip = u_projMatrix * vec4(turned.xyz, 1.0);
    gl_Position = vec4(clip.xy, clip.w * 0.99999, clip.w);
}
