/*{
    "DESCRIPTION": "Drei Muster zur Auswahl",
    "INPUTS": [
        { "NAME": "pattern", "LABEL": "Muster", "TYPE": "long", "DEFAULT": 1, "VALUES": [0, 1, 2], "LABELS": ["Kreise", "Streifen", "Gitter"] },
        { "NAME": "scale", "TYPE": "float", "DEFAULT": 10.0, "MIN": 1.0, "MAX": 40.0 }
    ]
}*/
void main()
{
    vec2 p = isf_FragNormCoord * scale;
    float v;
    if (pattern == 0)
        v = step (0.5, fract (length (p)));
    else if (pattern == 1)
        v = step (0.5, fract (p.x));
    else
        v = step (0.5, fract (p.x)) * step (0.5, fract (p.y));
    gl_FragColor = vec4 (vec3 (v), 1.0);
}
