void main(void) {
    gl_FragColor = vec4(0.95, 0.6, 0.2, 1.0);
}
