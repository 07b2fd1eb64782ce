// The glow of the bloom: the blurred bright pass ("tD0", the render-target material's 256 x 256
// texture) spread over the screen by four bilinear taps half a texel apart, and added onto the
// scene (blend mode "add").
uniform sampler2D tD0;
varying vec2 vUV;
const float STRENGTH = 0.8;
const float HALF = 0.5 / 256.0;
void main(void) {
    vec3 sum = texture2D(tD0, vUV + vec2(-HALF, -HALF)).rgb + texture2D(tD0, vUV + vec2(HALF, -HALF)).rgb +
               texture2D(tD0, vUV + vec2(-HALF, HALF)).rgb + texture2D(tD0, vUV + vec2(HALF, HALF)).rgb;
    gl_FragColor = vec4(sum * (0.25 * STRENGTH), 1.0);
}
