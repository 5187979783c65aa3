/*{ "DESCRIPTION": "Sekunden der Uhrzeit als Helligkeit", "INPUTS": [] }*/
void main()
{
    float seconds = DATE.w;
    gl_FragColor = vec4 (vec3 (fract (seconds / 60.0)), 1.0);
}
