// Put before "Lit" in a draw style: the mesh receives the sun's shadow (see SunShadow.frag).
#define SUN_SHADOW
