// Lit meshes: the position and normal in view space for the fragment shader's light.
attribute vec4 aV;
attribute vec3 aN;
uniform mat4 u_mvpMatrix;
uniform vec4 u_modelViewMatrix[3];
uniform vec3 u_normalModelViewMatrix[3];
uniform vec3 u_normalModelMatrix[3];
varying vec3 vViewPosition;
varying vec3 vViewNormal;
varying vec3 vWorldNormal;
void main(void) {
    vViewPosition = vec3(dot(u_modelViewMatrix[0], aV), dot(u_modelViewMatrix[1], aV), dot(u_modelViewMatrix[2], aV));
    vViewNormal = vec3(dot(u_normalModelViewMatrix[0], aN), dot(u_normalModelViewMatrix[1], aN),
                       dot(u_normalModelViewMatrix[2], aN));
    vWorldNormal = vec3(dot(u_normalModelMatrix[0], aN), dot(u_normalModelMatrix[1], aN),
                        dot(u_normalModelMatrix[2], aN));
    gl_Position = u_mvpMatrix * aV;
}
