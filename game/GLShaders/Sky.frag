// The sky of a direction (z up): the horizon colour rising to the sky colour, falling quickly to
// the ground colour below the horizon, and a sun disc with its glow towards the sun direction.
uniform vec3 u_skyColor;
uniform vec3 u_horizonColor;
uniform vec3 u_groundColor;
uniform vec3 u_sunColor;
uniform vec3 u_sunDir;
varying vec3 vDirection;
void main(void) {
    vec3 d = normalize(vDirection);
    vec3 colour = d.z >= 0.0 ? mix(u_horizonColor, u_skyColor, sqrt(d.z))
                             : mix(u_horizonColor, u_groundColor, min(-d.z * 4.0, 1.0));
    float toSun = max(dot(d, normalize(u_sunDir)), 0.0);
    colour += u_sunColor * (smoothstep(0.9990, 0.9995, toSun) + 0.25 * pow(toSun, 64.0));
    gl_FragColor = vec4(colour, 1.0);
}
