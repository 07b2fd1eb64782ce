attribute vec4 aV;
uniform mat4 u_mvpMatrix;
void main(void) {
    gl_Position = u_mvpMatrix * aV;
}
