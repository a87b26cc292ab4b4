// The viewer's side of the exchange with the simulation: the 0.1-second poll timer that turns
// received vertex and connectivity arrays into the displayed surface and lets the isovalue
// slider follow the simulation, and the isovalue slider's callback that steers it.
#pragma once

class Fl_Widget;

// Takes over one received array (the payload is released here or kept as the pending vertex
// array): a vertex array moves the isovalue slider, a connectivity array replaces the surface in
// the cone source's output. Returns true when the surface was replaced and wants a render.
bool handleArray(char* payload, const char* name, int count, int typeCode);

// FLTK timeout handler; each run asks for at most one array and arms the next run.
void pollData(void* data);
// Callback of the isovalue slider (runs on release at a new value).
void isoValueChanged(Fl_Widget* widget, void* data);
