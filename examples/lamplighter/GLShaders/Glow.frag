// A particle in its material's colour times its intensity, with the material's alpha times its own.
uniform vec4 u_color;
varying vec4 vColour;
void main(void) {
    gl_FragColor = vec4(u_color.rgb * vColour.rgb, u_color.a * vColour.a);
}
