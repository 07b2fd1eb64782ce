// The start screen's sky (z up): above the horizon the panorama "tA", longitude across (+y in
// its middle) and elevation from the horizon (v 0, the image's bottom row) upwards, stretched towards the
// horizon so that the view's upper edge reaches the clouds (v 1 at a third of a right angle); below the
// horizon the fen's dark water, fading from the horizon's colour.
uniform sampler2D tA;
varying vec3 vDirection;
const float kPi = 3.14159265;
const vec3 kWater = vec3(0.05, 0.11, 0.13);
void main(void) {
    vec3 d = normalize(vDirection);
    float u = atan(d.x, d.y) / (2.0 * kPi) + 0.5;
    float up = asin(clamp(d.z, -1.0, 1.0)) / (0.5 * kPi);
    vec3 horizon = texture2D(tA, vec2(u, 0.005)).rgb;
    vec3 colour = up >= 0.0 ? texture2D(tA, vec2(u, min(sqrt(up) * 1.35, 1.0))).rgb : mix(horizon, kWater, min(-up * 12.0, 1.0));
    gl_FragColor = vec4(colour, 1.0);
}
