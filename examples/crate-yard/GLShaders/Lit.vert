// Lit meshes: the position and normal in view space for the fragment shader's light, and the
// world normal for the sun. The object's model matrix comes as three rows, "aM0" to "aM2" (the
// normal turns with the same rows), so that alike objects draw together in one instanced draw.
attribute vec4 aV;
attribute vec3 aN;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewMatrix;
uniform vec3 u_normalViewMatrix[3];
uniform mat4 u_viewProjMatrix;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
varying vec3 vWorldNormal;
void main(void) {
    vec4 world = vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0);
    vWorldNormal = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));
    vViewPosition = (u_viewMatrix * world).xyz;
    vViewNormal = vec3(dot(u_normalViewMatrix[0], vWorldNormal), dot(u_normalViewMatrix[1], vWorldNormal),
                       dot(u_normalViewMatrix[2], vWorldNormal));
    gl_Position = u_viewProjMatrix * world;
}
