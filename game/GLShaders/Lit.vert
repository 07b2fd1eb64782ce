// Lit meshes: the object-space position and normal for the texture mapping (with FACE_UV, FaceUV.vert
// first, the face's own two coordinates instead), the world normal for the lights, and the
// view-space position for the omni light and the fog. The object's model matrix comes as three
// rows, "aM0" to "aM2" (the normal turns with the same rows), so that alike objects draw together
// in one instanced draw. With SUN_SHADOW (SunShadow.vert first), also the position in the sun's
// depth map, taken a little off the surface along its normal so that a face does not shade itself.
attribute vec4 aV;
attribute vec3 aN;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewMatrix;
uniform mat4 u_viewProjMatrix;
#ifdef FACE_UV
varying vec2 vFaceUV;
#else
varying vec3 vObjectPosition;
varying vec3 vObjectNormal;
#endif
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
#ifdef SUN_SHADOW
uniform mat4 u_shadow0MVP;
varying vec4 vShadow0;
const float kShadowNormalOffset = 0.06;  // metres (of the mesh's own units)
#endif
void main(void) {
#ifdef FACE_UV
    // Each face is flat, so its vertices share the axis it faces: the other two are its
    // coordinates, the same at every point of it.
    vec3 facing = abs(aN);
    vFaceUV = facing.x > 0.5 ? aV.yz : (facing.y > 0.5 ? aV.xz : aV.xy);
#else
    vObjectPosition = aV.xyz;
    vObjectNormal = aN;
#endif
    vec4 world = vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0);
    vWorldNormal = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));
    vViewPosition = (u_viewMatrix * world).xyz;
    gl_Position = u_viewProjMatrix * world;
#ifdef SUN_SHADOW
    vShadow0 = u_shadow0MVP * vec4(aV.xyz + aN * kShadowNormalOffset, 1.0);
#endif
}
