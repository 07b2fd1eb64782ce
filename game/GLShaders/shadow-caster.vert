// Shadow casters in the sun's depth map: the position alone.
attribute vec4 aV;
uniform mat4 u_mvpMatrix;
void main(void) {
    gl_Position = u_mvpMatrix * vec4(aV.xyz, 1.0);
}
