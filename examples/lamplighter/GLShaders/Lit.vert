// Static meshes lit by the sun, its shadow and a lamp of each light layer. The model matrix comes
// as three rows, aM0 to aM2, so that alike meshes are drawn together in one instanced draw.
attribute vec4 aV;
attribute vec3 aN;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewMatrix;
uniform vec3 u_normalViewMatrix[3];
uniform mat4 u_viewProjMatrix;
uniform mat4 u_shadow0MVP;
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
varying vec4 vShadow0;
void main(void) {
    vec4 p = vec4(aV.xyz, 1.0);
    vec4 world = vec4(dot(aM0, p), dot(aM1, p), dot(aM2, p), 1.0);
    vWorldNormal = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));
    vViewPosition = (u_viewMatrix * world).xyz;
    vViewNormal = vec3(dot(u_normalViewMatrix[0], vWorldNormal), dot(u_normalViewMatrix[1], vWorldNormal),
                       dot(u_normalViewMatrix[2], vWorldNormal));
    // Where the point lies in the depth map, taken a little off the surface (in the mesh's own
    // units) so that a face does not shade itself.
    vShadow0 = u_shadow0MVP * vec4(aV.xyz + aN * 0.05, 1.0);
    gl_Position = u_viewProjMatrix * world;
}
