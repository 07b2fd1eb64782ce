// The bright pass of the bloom, drawn into the 256 x 256 glow target: the scene ("tA") at 13 taps
// of a disc around the target's pixel, each weighted by how far its brightness lies above a
// threshold (squared, full at white), so that only the light parts (lamp bulbs, the sun's glare)
// go on, already blurred at the small size.
uniform sampler2D tA;
varying vec2 vUV;
const float THRESHOLD = 0.9;
const float STEP = 2.5 / 256.0;
vec3 bright(vec2 uv) {
    vec3 c = texture2D(tA, uv).rgb;
    float brightness = max(c.r, max(c.g, c.b));
    float above = clamp((brightness - THRESHOLD) / (1.0 - THRESHOLD), 0.0, 1.0);
    return c * (above * above);
}
void main(void) {
    vec3 sum = 0.16 * bright(vUV);
    sum += 0.1 * (bright(vUV + vec2(STEP, 0.0)) + bright(vUV - vec2(STEP, 0.0)) + bright(vUV + vec2(0.0, STEP)) +
                  bright(vUV - vec2(0.0, STEP)));
    sum += 0.06 * (bright(vUV + vec2(STEP, STEP)) + bright(vUV - vec2(STEP, STEP)) + bright(vUV + vec2(STEP, -STEP)) +
                   bright(vUV - vec2(STEP, -STEP)));
    sum += 0.05 * (bright(vUV + vec2(2.5 * STEP, 0.0)) + bright(vUV - vec2(2.5 * STEP, 0.0)) +
                   bright(vUV + vec2(0.0, 2.5 * STEP)) + bright(vUV - vec2(0.0, 2.5 * STEP)));
    gl_FragColor = vec4(sum, 1.0);
}
