// Casters write depth only: the depth target has no colour.
void main(void) {
    gl_FragColor = vec4(1.0);
}
