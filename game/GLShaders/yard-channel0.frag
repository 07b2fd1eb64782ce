// The texture of channel 0 as it is: a text material's laid-out text.
uniform sampler2D tD0;
varying vec2 vUV;
void main(void) {
    gl_FragColor = texture2D(tD0, vUV);
}
