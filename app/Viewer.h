// The start-up steps of the viewer: the state taken from the options before the channels open;
// after them, the VTK pipeline whose source output later holds the received surface, and the
// control panel with the 3-D view inside it.
#pragma once

struct ViewerOptions;
struct ViewerState;
class Fl_Window;

// The iso range, the isovalue and the range mode with which the isovalue slider starts.
void takeOptions(ViewerState& state, const ViewerOptions& options);

// renderer -> render window; cone (resolution 40) -> stripper -> normals (no splitting)
// -> mapper -> actor, added to the renderer.
void buildPipeline(ViewerState& state);

// Builds and shows the panel, puts the 3-D view into it at 5,5 (300x300) and sets the isovalue
// slider's range and value from the state. argv is handed to FLTK with the count 1, so FLTK
// interprets none of the command-line options.
Fl_Window* showControlPanel(ViewerState& state, char** argv);
