// The bloom's screen pass (see deco-bloom.frag): 2-D positions through u_matrix2D, the scene's
// texture coordinates moved and scaled by u_uvOffset and u_uvScale, and the glow's four taps half
// a 256 x 256 texel around them, made here so that the fragments sample without computing.
attribute vec2 aV;
attribute vec2 aUV0;
uniform vec3 u_matrix2D[2];
uniform vec2 u_uvOffset;
uniform vec2 u_uvScale;
varying vec2 vUV;
varying vec2 vGlow0;
varying vec2 vGlow1;
varying vec2 vGlow2;
varying vec2 vGlow3;
const float HALF = 0.5 / 256.0;
void main(void) {
    vec2 p = vec2(dot(u_matrix2D[0], vec3(aV, 1.0)), dot(u_matrix2D[1], vec3(aV, 1.0)));
    vUV = aUV0 * u_uvScale + u_uvOffset;
    vGlow0 = vUV + vec2(-HALF, -HALF);
    vGlow1 = vUV + vec2(HALF, -HALF);
    vGlow2 = vUV + vec2(-HALF, HALF);
    vGlow3 = vUV + vec2(HALF, HALF);
    gl_Position = vec4(p, 0.0, 1.0);
}
