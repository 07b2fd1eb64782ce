// The laid-out text, which a text material puts in texture channel 0 ("tD0").
uniform sampler2D tD0;
varying vec2 vUV;
void main(void) {
    gl_FragColor = texture2D(tD0, vUV);
}
