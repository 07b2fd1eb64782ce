// The glow of the bloom: the bright pass ("tD0", the render-target material's 256 x 256 texture)
// blurred by a 13-tap disc of bilinear taps and added onto the screen (blend mode "add").
uniform sampler2D tD0;
varying vec2 vUV;
const float STRENGTH = 0.7;
const float STEP = 1.6 / 256.0;
void main(void) {
    vec3 sum = 0.16 * texture2D(tD0, vUV).rgb;
    sum += 0.1 * (texture2D(tD0, vUV + vec2(STEP, 0.0)).rgb + texture2D(tD0, vUV - vec2(STEP, 0.0)).rgb +
                  texture2D(tD0, vUV + vec2(0.0, STEP)).rgb + texture2D(tD0, vUV - vec2(0.0, STEP)).rgb);
    sum += 0.06 * (texture2D(tD0, vUV + vec2(STEP, STEP)).rgb + texture2D(tD0, vUV - vec2(STEP, STEP)).rgb +
                   texture2D(tD0, vUV + vec2(STEP, -STEP)).rgb + texture2D(tD0, vUV - vec2(STEP, -STEP)).rgb);
    sum += 0.05 * (texture2D(tD0, vUV + vec2(2.5 * STEP, 0.0)).rgb + texture2D(tD0, vUV - vec2(2.5 * STEP, 0.0)).rgb +
                   texture2D(tD0, vUV + vec2(0.0, 2.5 * STEP)).rgb + texture2D(tD0, vUV - vec2(0.0, 2.5 * STEP)).rgb);
    gl_FragColor = vec4(sum * STRENGTH, 1.0);
}
