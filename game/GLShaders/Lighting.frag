// The light falling on a lit mesh: the layer's ambient colour, the sky above and the ground below
// (a quarter of each), the sun (the direction towards it, z up), and the first omni light, which
// fades to nothing at its reach; and the distance fog towards the layer's colour. The normal comes
// in world space only: the view's normal matrix turns it for the omni light here, a pixel at a
// time, which costs less than a fourth interpolated vector in the software rasteriser. With SUN_SHADOW
// (SunShadow.frag first) the sun is shaded where the depth map of its view holds something nearer
// to it; outside that map the sun shines.
uniform vec3 u_ambientColor;
uniform vec3 u_skyColor;
uniform vec3 u_groundColor;
uniform vec3 u_sunColor;
uniform vec3 u_sunDir;
uniform vec3 u_fogColor;
uniform vec2 u_distanceFogParams;
uniform vec4 u_omniLight0;
uniform vec3 u_omniLightColor0;
uniform vec3 u_normalViewMatrix[3];
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
#ifdef SUN_SHADOW
uniform sampler2DShadow tShadow0;
varying vec4 vShadow0;
// Depth-map units (0 near to 1 far) taken off before the comparison, against the map's steps.
const float kShadowBias = 0.00004;
float sunShare(void) {
    if (vShadow0.w <= 0.0) return 1.0;
    vec3 p = vShadow0.xyz / vShadow0.w;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    // The map is filtered linearly: the four nearest comparisons are blended.
    return shadow2D(tShadow0, vec3(p.xy, p.z - kShadowBias)).r;
}
#else
float sunShare(void) {
    return 1.0;
}
#endif
vec3 lightHere(void) {
    vec3 n = normalize(vWorldNormal);
    vec3 viewNormal = vec3(dot(u_normalViewMatrix[0], vWorldNormal), dot(u_normalViewMatrix[1], vWorldNormal),
                           dot(u_normalViewMatrix[2], vWorldNormal));
    vec3 light = u_ambientColor + 0.25 * mix(u_groundColor, u_skyColor, n.z * 0.5 + 0.5);
    light += u_sunColor * (max(dot(n, normalize(u_sunDir)), 0.0) * sunShare());
    vec3 toLamp = u_omniLight0.xyz - vViewPosition;
    float distance = length(toLamp);
    float fade = clamp(1.0 - distance / max(u_omniLight0.w, 0.001), 0.0, 1.0);
    light += u_omniLightColor0 * fade * fade * max(dot(normalize(viewNormal), toLamp / max(distance, 0.001)), 0.0);
    return light;
}
vec3 fogged(vec3 colour) {
    float fog = clamp((length(vViewPosition) - u_distanceFogParams.x) / max(u_distanceFogParams.y, 0.001), 0.0, 1.0);
    return mix(colour, u_fogColor, fog);
}
