// The albedo texture "tA" as it is, alpha included.
uniform sampler2D tA;
varying vec2 vUV;
void main(void) {
    gl_FragColor = texture2D(tA, vUV);
}
