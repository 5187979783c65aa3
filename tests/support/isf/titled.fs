/* Kreiswellen
{ "DESCRIPTION": "Ein Titel steht vor dem Kopf", "INPUTS": [ { "NAME": "radius", "TYPE": "float", "DEFAULT": 0.3 } ]
}
*/
void main()
{
    float r = length (isf_FragNormCoord - 0.5);
    gl_FragColor = vec4 (vec3 (step (r, radius)), 1.0);
}
