// The albedo "tA" times the ribbon's brightness (at most 1), kept a little below full light.
uniform sampler2D tA;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    gl_FragColor = vec4(texture2D(tA, vUV).rgb * min(vColor.rgb, vec3(1.0)) * 0.85, 1.0);
}
