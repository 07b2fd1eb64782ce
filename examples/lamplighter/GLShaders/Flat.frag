// The material's colour, unlit.
uniform vec4 u_color;
void main(void) {
    gl_FragColor = u_color;
}
