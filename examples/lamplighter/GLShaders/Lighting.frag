// The light at a point of a lit mesh, put before the mesh's own part in a draw style: the layer's
// ambient colour, the sun (u_sunDir points towards it) where the depth map of the sun's view holds
// nothing nearer to it, and the lamp each light layer gives the object (u_omniLight0 from layer 0,
// u_omniLight1 from layer 1), fading to nothing at its reach.
uniform vec3 u_ambientColor;
uniform vec3 u_sunColor;
uniform vec3 u_sunDir;
uniform vec4 u_omniLight0;
uniform vec3 u_omniLightColor0;
uniform vec4 u_omniLight1;
uniform vec3 u_omniLightColor1;
uniform sampler2DShadow tShadow0;
varying vec3 vWorldNormal;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
varying vec4 vShadow0;
// 1 where the sun shines, 0 in shadow; outside the depth map the sun shines.
float sunShare(void) {
    if (vShadow0.w <= 0.0) return 1.0;
    vec3 p = vShadow0.xyz / vShadow0.w;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    return shadow2D(tShadow0, vec3(p.xy, p.z - 0.00005)).r;
}
// A lamp: its view-space position and reach, and its colour.
vec3 lamp(vec4 light, vec3 colour, vec3 normal) {
    vec3 toLamp = light.xyz - vViewPosition;
    float distance = length(toLamp);
    float fade = clamp(1.0 - distance / max(light.w, 0.001), 0.0, 1.0);
    return colour * fade * max(dot(normal, toLamp / max(distance, 0.001)), 0.0);
}
vec3 lightHere(void) {
    vec3 n = normalize(vWorldNormal);
    vec3 light = u_ambientColor + u_sunColor * max(dot(n, normalize(u_sunDir)), 0.0) * sunShare();
    vec3 viewNormal = normalize(vViewNormal);
    return light + lamp(u_omniLight0, u_omniLightColor0, viewNormal) + lamp(u_omniLight1, u_omniLightColor1, viewNormal);
}
