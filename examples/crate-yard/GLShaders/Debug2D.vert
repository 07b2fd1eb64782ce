// Debug lines on the screen.
attribute vec2 aV;
uniform vec3 u_matrix2D[2];
void main(void) {
    vec2 p;
    p.x = dot(u_matrix2D[0], vec3(aV, 1.0));
    p.y = dot(u_matrix2D[1], vec3(aV, 1.0));
    gl_Position = vec4(p, 0.0, 1.0);
}
