// The ground: the albedo "tA" repeated every 4 m across the x-y plane, times the material colour,
// lit and fogged (after the Lighting part).
uniform sampler2D tA;
uniform vec4 u_color;
varying vec3 vObjectPosition;
void main(void) {
    vec3 albedo = texture2D(tA, vObjectPosition.xy * 0.25).rgb * u_color.rgb;
    gl_FragColor = vec4(fogged(albedo * lightHere()), 1.0);
}
