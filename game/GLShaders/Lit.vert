// Lit meshes: the object-space position and normal for the texture mapping, the world normal for
// the sun, and the view-space position and normal for the omni light and the fog. With SUN_SHADOW
// (SunShadow.vert first), also the position in the sun's depth map, taken a little off the surface
// along its normal so that a face does not shade itself.
attribute vec4 aV;
attribute vec3 aN;
uniform mat4 u_mvpMatrix;
uniform vec3 u_normalModelMatrix[3];
uniform vec4 u_modelViewMatrix[3];
uniform vec3 u_normalModelViewMatrix[3];
varying vec3 vObjectPosition;
varying vec3 vObjectNormal;
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
#ifdef SUN_SHADOW
uniform mat4 u_shadow0MVP;
varying vec4 vShadow0;
const float kShadowNormalOffset = 0.06;  // metres (of the mesh's own units)
#endif
void main(void) {
    vObjectPosition = aV.xyz;
    vObjectNormal = aN;
    vWorldNormal = vec3(dot(u_normalModelMatrix[0], aN), dot(u_normalModelMatrix[1], aN),
                        dot(u_normalModelMatrix[2], aN));
    vViewPosition = vec3(dot(u_modelViewMatrix[0], aV), dot(u_modelViewMatrix[1], aV), dot(u_modelViewMatrix[2], aV));
    vViewNormal = vec3(dot(u_normalModelViewMatrix[0], aN), dot(u_normalModelViewMatrix[1], aN),
                       dot(u_normalModelViewMatrix[2], aN));
    gl_Position = u_mvpMatrix * aV;
#ifdef SUN_SHADOW
    vShadow0 = u_shadow0MVP * vec4(aV.xyz + aN * kShadowNormalOffset, 1.0);
#endif
}
