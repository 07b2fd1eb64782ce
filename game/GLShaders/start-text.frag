// A laid-out text "tD0" (its own colours; a text material gives its texture as channel 0)
// times the material colour.
uniform sampler2D tD0;
uniform vec4 u_color;
varying vec2 vUV;
void main(void) {
    gl_FragColor = texture2D(tD0, vUV) * u_color;
}
