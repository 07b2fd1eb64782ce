// The scene as rendered into its target ("tA"), copied to the screen unchanged.
uniform sampler2D tA;
varying vec2 vUV;
void main(void) {
    gl_FragColor = vec4(texture2D(tA, vUV).rgb, 1.0);
}
