// The material's colour lit by the layer's ambient colour and sun (a "background-control"
// component sets them) and by the strongest omni light, which fades out at its decay distance.
uniform vec4 u_color;
uniform vec3 u_ambientColor;
uniform vec3 u_sunColor;
uniform vec3 u_sunDir;
uniform vec4 u_omniLight0;
uniform vec3 u_omniLightColor0;
varying vec3 vViewPosition;
varying vec3 vViewNormal;
varying vec3 vWorldNormal;
void main(void) {
    vec3 light = u_ambientColor + u_sunColor * max(dot(normalize(vWorldNormal), normalize(u_sunDir)), 0.0);
    vec3 toLamp = u_omniLight0.xyz - vViewPosition;
    float distance = length(toLamp);
    float fade = clamp(1.0 - distance / max(u_omniLight0.w, 0.001), 0.0, 1.0);
    light += u_omniLightColor0 * fade * max(dot(normalize(vViewNormal), toLamp / max(distance, 0.001)), 0.0);
    gl_FragColor = vec4(u_color.rgb * light, u_color.a);
}
