// The bloom's one screen pass: the scene as rendered into its target ("tA") with the glow added,
// the blurred bright pass ("tD0", the 256 x 256 glow target) spread over the screen by four
// bilinear taps half a texel apart.
uniform sampler2D tA;
uniform sampler2D tD0;
varying vec2 vUV;
varying vec2 vGlow0;
varying vec2 vGlow1;
varying vec2 vGlow2;
varying vec2 vGlow3;
const float STRENGTH = 0.8;
void main(void) {
    vec3 glow = texture2D(tD0, vGlow0).rgb + texture2D(tD0, vGlow1).rgb + texture2D(tD0, vGlow2).rgb +
                texture2D(tD0, vGlow3).rgb;
    gl_FragColor = vec4(texture2D(tA, vUV).rgb + glow * (0.25 * STRENGTH), 1.0);
}
