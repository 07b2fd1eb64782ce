// The flat ground (one normal all over it): per vertex, the albedo's coordinates (repeated every
// 4 m across the x-y plane), the light that does not change across the ground (the layer's
// ambient colour, the sky and the ground, the sun before its shadow), the distance fog, and the
// view-space position and normal for the omni light; the fog changes little across a cell at the
// distances where it shows. With SUN_SHADOW (SunShadow.vert first), also the position in the
// sun's depth map, taken a little off the surface along its normal. The model matrix comes as
// the rows "aM0" to "aM2", as in Lit.vert.
attribute vec4 aV;
attribute vec3 aN;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewMatrix;
uniform vec3 u_normalViewMatrix[3];
uniform mat4 u_viewProjMatrix;
uniform vec3 u_ambientColor;
uniform vec3 u_skyColor;
uniform vec3 u_groundColor;
uniform vec3 u_sunColor;
uniform vec3 u_sunDir;
uniform vec2 u_distanceFogParams;
varying vec2 vUV;
varying vec3 vLight;
varying vec3 vSun;
varying float vFog;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
#ifdef SUN_SHADOW
uniform mat4 u_shadow0MVP;
varying vec4 vShadow0;
const float kShadowNormalOffset = 0.06;  // metres (of the mesh's own units)
#endif
void main(void) {
    vUV = aV.xy * 0.25;
    vec4 world = vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0);
    vec3 worldNormal = vec3(dot(aM0.xyz, aN), dot(aM1.xyz, aN), dot(aM2.xyz, aN));
    vec3 n = normalize(worldNormal);
    vLight = u_ambientColor + 0.25 * mix(u_groundColor, u_skyColor, n.z * 0.5 + 0.5);
    vSun = u_sunColor * max(dot(n, normalize(u_sunDir)), 0.0);
    vViewPosition = (u_viewMatrix * world).xyz;
    vViewNormal = normalize(vec3(dot(u_normalViewMatrix[0], worldNormal), dot(u_normalViewMatrix[1], worldNormal),
                                 dot(u_normalViewMatrix[2], worldNormal)));
    vFog = clamp((length(vViewPosition) - u_distanceFogParams.x) / max(u_distanceFogParams.y, 0.001), 0.0, 1.0);
    gl_Position = u_viewProjMatrix * world;
#ifdef SUN_SHADOW
    vShadow0 = u_shadow0MVP * vec4(aV.xyz + aN * kShadowNormalOffset, 1.0);
#endif
}
