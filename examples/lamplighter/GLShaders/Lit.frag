// A lit mesh in its material's colour (after Lighting.frag).
uniform vec4 u_color;
void main(void) {
    gl_FragColor = vec4(u_color.rgb * lightHere(), u_color.a);
}
