// The start-up steps of the viewer after the channels are open: the VTK pipeline whose source
// output later holds the received surface, and the control panel with the 3-D view inside it.
#pragma once

struct ViewerState;
class Fl_Window;

// renderer -> render window; cone (resolution 40) -> stripper -> normals (no splitting)
// -> mapper -> actor, added to the renderer.
void buildPipeline(ViewerState& state);

// Builds and shows the panel, puts the 3-D view into it at 5,5 (300x300) and sets the isovalue
// slider's range and value from the state. argv is handed to FLTK with the count 1, so FLTK
// interprets none of the command-line options.
Fl_Window* showControlPanel(ViewerState& state, char** argv);
