// The guard's body: the palette colour its UVs pick from the albedo "tA", times the material
// colour, lit and fogged (after the Lighting part).
uniform sampler2D tA;
uniform vec4 u_color;
varying vec2 vUV;
void main(void) {
    vec3 albedo = texture2D(tA, vUV).rgb * u_color.rgb;
    gl_FragColor = vec4(fogged(albedo * lightHere()), 1.0);
}
