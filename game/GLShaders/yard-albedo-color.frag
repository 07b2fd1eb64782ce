// The albedo texture "tA" times the vertex colour (billboards are added to what lies behind).
uniform sampler2D tA;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    gl_FragColor = texture2D(tA, vUV) * vColor;
}
