// The light falling on a lit mesh: the layer's ambient colour, the sky above and the ground below
// (a quarter of each), the sun (the direction towards it, z up), and the first omni light, which
// fades to nothing at its reach; and the distance fog towards the layer's colour.
uniform vec3 u_ambientColor;
uniform vec3 u_skyColor;
uniform vec3 u_groundColor;
uniform vec3 u_sunColor;
uniform vec3 u_sunDir;
uniform vec3 u_fogColor;
uniform vec2 u_distanceFogParams;
uniform vec4 u_omniLight0;
uniform vec3 u_omniLightColor0;
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
vec3 lightHere(void) {
    vec3 n = normalize(vWorldNormal);
    vec3 light = u_ambientColor + 0.25 * mix(u_groundColor, u_skyColor, n.z * 0.5 + 0.5);
    light += u_sunColor * max(dot(n, normalize(u_sunDir)), 0.0);
    vec3 toLamp = u_omniLight0.xyz - vViewPosition;
    float distance = length(toLamp);
    float fade = clamp(1.0 - distance / max(u_omniLight0.w, 0.001), 0.0, 1.0);
    light += u_omniLightColor0 * fade * fade * max(dot(normalize(vViewNormal), toLamp / max(distance, 0.001)), 0.0);
    return light;
}
vec3 fogged(vec3 colour) {
    float fog = clamp((length(vViewPosition) - u_distanceFogParams.x) / max(u_distanceFogParams.y, 0.001), 0.0, 1.0);
    return mix(colour, u_fogColor, fog);
}
