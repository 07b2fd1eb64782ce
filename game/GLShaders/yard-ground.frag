// The flat ground: the albedo "tA" times the material colour, under the light its vertices found
// (see yard-ground.vert), the sun shaded by its depth map (with SUN_SHADOW, SunShadow.frag first;
// outside the map the sun shines) and the first omni light, which fades to nothing at its reach;
// then fogged towards the layer's colour.
uniform sampler2D tA;
uniform vec4 u_color;
uniform vec3 u_fogColor;
uniform vec4 u_omniLight0;
uniform vec3 u_omniLightColor0;
varying vec2 vUV;
varying vec3 vLight;
varying vec3 vSun;
varying float vFog;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
#ifdef SUN_SHADOW
uniform sampler2DShadow tShadow0;
varying vec4 vShadow0;
// Depth-map units (0 near to 1 far) taken off before the comparison, as in Lighting.frag.
const float kShadowBias = 0.00004;
float sunShare(void) {
    if (vShadow0.w <= 0.0) return 1.0;
    vec3 p = vShadow0.xyz / vShadow0.w;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    return shadow2D(tShadow0, vec3(p.xy, p.z - kShadowBias)).r;
}
#else
float sunShare(void) {
    return 1.0;
}
#endif
void main(void) {
    vec3 albedo = texture2D(tA, vUV).rgb * u_color.rgb;
    vec3 light = vLight + vSun * sunShare();
    vec3 toLamp = u_omniLight0.xyz - vViewPosition;
    float distance = length(toLamp);
    float fade = clamp(1.0 - distance / max(u_omniLight0.w, 0.001), 0.0, 1.0);
    light += u_omniLightColor0 * (fade * fade * max(dot(vViewNormal, toLamp), 0.0) / max(distance, 0.001));
    gl_FragColor = vec4(mix(albedo * light, u_fogColor, vFog), 1.0);
}
