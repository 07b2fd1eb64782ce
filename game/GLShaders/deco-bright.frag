// The bright pass of the bloom, drawn into the 256 x 256 glow target: the scene ("tA") averaged
// over four taps around the target's pixel, minus a threshold on its brightness, so that only
// the light parts (lamps, the sun's glare, lit sails) go on.
uniform sampler2D tA;
varying vec2 vUV;
const float THRESHOLD = 0.78;
const vec2 TAP = vec2(1.0 / 1024.0);
void main(void) {
    vec3 c = 0.25 * (texture2D(tA, vUV + vec2(-TAP.x, -TAP.y)).rgb + texture2D(tA, vUV + vec2(TAP.x, -TAP.y)).rgb +
                     texture2D(tA, vUV + vec2(-TAP.x, TAP.y)).rgb + texture2D(tA, vUV + vec2(TAP.x, TAP.y)).rgb);
    float brightness = max(c.r, max(c.g, c.b));
    float keep = max(brightness - THRESHOLD, 0.0) / max(brightness, 0.001);
    gl_FragColor = vec4(c * keep, 1.0);
}
