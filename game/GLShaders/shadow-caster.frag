// Shadow casters write depth only: the depth target has no colour, and nothing is sampled.
void main(void) {
    gl_FragColor = vec4(1.0);
}
