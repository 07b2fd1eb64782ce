// The box, placed by its model matrix's rows "aM0" to "aM2": alike boxes draw in one draw.
attribute vec4 aV;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewProjMatrix;
void main(void) {
    gl_Position = u_viewProjMatrix * vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0);
}
