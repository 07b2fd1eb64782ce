// Debug lines in the world.
attribute vec3 aV;
uniform mat4 u_mvpMatrix;
void main(void) {
    gl_Position = u_mvpMatrix * vec4(aV, 1.0);
}
