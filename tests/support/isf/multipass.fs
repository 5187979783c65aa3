/*{
    "DESCRIPTION": "Nachleuchten über ein dauerhaftes Bild und zwei kleinere Zwischenbilder",
    "ISFVSN": "2",
    "INPUTS": [
        { "NAME": "decay", "TYPE": "float", "DEFAULT": 0.9, "MIN": 0.0, "MAX": 1.0 }
    ],
    "PASSES": [
        { "TARGET": "trails", "PERSISTENT": true, "FLOAT": true },
        { "TARGET": "halfRes", "WIDTH": "$WIDTH/2", "HEIGHT": "floor($HEIGHT/2.0)" },
        { "TARGET": "halfres", "WIDTH": "$WIDTH/4", "HEIGHT": "$HEIGHT/4" },
        { "TARGET": "halfRes" },
        { }
    ]
}*/
void main()
{
    vec2 uv = isf_FragNormCoord;
    if (PASSINDEX == 0)
    {
        float spot = smoothstep (0.1, 0.0, distance (uv, vec2 (0.5 + 0.3 * sin (TIME), 0.5)));
        gl_FragColor = max (IMG_NORM_PIXEL (trails, uv) * decay, vec4 (spot));
    }
    else if (PASSINDEX == 1 || PASSINDEX == 3)
        gl_FragColor = IMG_NORM_PIXEL (trails, uv);
    else if (PASSINDEX == 2)
        gl_FragColor = IMG_NORM_PIXEL (halfRes, uv) * 0.5;
    else
        gl_FragColor = IMG_NORM_PIXEL (halfRes, uv) + IMG_NORM_PIXEL (halfres, uv);
}
