// Lit meshes: the object-space position and normal for the texture mapping, the world normal for
// the sun, and the view-space position and normal for the omni light and the fog. The object's
// model matrix comes as three rows, "aM0" to "aM2" (the normal turns with the same rows), so that
// alike objects draw together in one instanced draw. With SUN_SHADOW (SunShadow.vert first), also
// the position in the sun's depth map, taken a little off the surface along its normal so that a
// face does not shade itself.
attribute vec4 aV;
attribute vec3 aN;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewMatrix;
uniform vec3 u_normalViewMatrix[3];
uniform mat4 u_viewProjMatrix;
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
    vec4 world = vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0);
    vWorldNormal = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));
    vViewPosition = (u_viewMatrix * world).xyz;
    vViewNormal = vec3(dot(u_normalViewMatrix[0], vWorldNormal), dot(u_normalViewMatrix[1], vWorldNormal),
                       dot(u_normalViewMatrix[2], vWorldNormal));
    gl_Position = u_viewProjMatrix * world;
#ifdef SUN_SHADOW
    vShadow0 = u_shadow0MVP * vec4(aV.xyz + aN * kShadowNormalOffset, 1.0);
#endif
}
