// The flat ground (one normal all over it): per vertex, the albedo's coordinates (repeated every
// 4 m across the x-y plane), the light that does not change across the ground (the layer's
// ambient colour, the sky and the ground, the sun before its shadow), the distance fog, and the
// view-space position and normal for the omni light; the fog changes little across a cell at the
// distances where it shows. With SUN_SHADOW (SunShadow.vert first), also the position in the
// sun's depth map, taken a little off the surface along its normal.
attribute vec4 aV;
attribute vec3 aN;
uniform mat4 u_mvpMatrix;
uniform vec3 u_normalModelMatrix[3];
uniform vec4 u_modelViewMatrix[3];
uniform vec3 u_normalModelViewMatrix[3];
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
    vec3 n = normalize(vec3(dot(u_normalModelMatrix[0], aN), dot(u_normalModelMatrix[1], aN),
                            dot(u_normalModelMatrix[2], aN)));
    vLight = u_ambientColor + 0.25 * mix(u_groundColor, u_skyColor, n.z * 0.5 + 0.5);
    vSun = u_sunColor * max(dot(n, normalize(u_sunDir)), 0.0);
    vViewPosition = vec3(dot(u_modelViewMatrix[0], aV), dot(u_modelViewMatrix[1], aV), dot(u_modelViewMatrix[2], aV));
    vViewNormal = normalize(vec3(dot(u_normalModelViewMatrix[0], aN), dot(u_normalModelViewMatrix[1], aN),
                                 dot(u_normalModelViewMatrix[2], aN)));
    vFog = clamp((length(vViewPosition) - u_distanceFogParams.x) / max(u_distanceFogParams.y, 0.001), 0.0, 1.0);
    gl_Position = u_mvpMatrix * aV;
#ifdef SUN_SHADOW
    vShadow0 = u_shadow0MVP * vec4(aV.xyz + aN * kShadowNormalOffset, 1.0);
#endif
}
