// The viewer's one global record: the VTK pipeline, the 3-D view, both channels, the arrays
// received and not yet turned into a surface, and the state with which the isovalue slider
// follows the simulation. Beside it, the control panel's widgets live in globals of their own.
// Nothing here is destroyed before the process ends.
#pragma once

class vtkConeSource;
class vtkStripper;
class vtkPolyDataNormals;
class vtkActor;
class vtkPolyDataMapper;
class vtkRenderer;
class vtkFlRenderWindow;
class Fl_vtk_Window;
class CommandSender;
class DataReceiver;
class Fl_Box;
class Fl_Value_Slider;

struct ViewerState {
  // rangeState: what the isovalue slider follows.
  enum RangeState { NoDataYet = 0, FollowingData = 1, FixedRange = 2 };

  ViewerState();

  vtkConeSource* cone = nullptr;
  vtkStripper* stripper = nullptr;
  vtkPolyDataNormals* normals = nullptr;
  vtkActor* actor = nullptr;
  vtkPolyDataMapper* mapper = nullptr;
  vtkFlRenderWindow* renderWindow = nullptr;
  vtkRenderer* renderer = nullptr;
  Fl_vtk_Window* view = nullptr;
  CommandSender* sender = nullptr;
  DataReceiver* receiver = nullptr;
  float* vertices = nullptr;    // pending vertex array: x, y, z per point
  int* connectivity = nullptr;  // three point indices per triangle, only during a rebuild
  int triangleCount = 0;
  int pointCount = 0;
  float isoMin;
  float isoMax;
  float isoValue;
  int rangeState;
  int commandCountdown;
  int valueChanged;
};

extern ViewerState viewerState;

extern Fl_Box* panelBox;
extern Fl_Value_Slider* isoSlider;
extern Fl_Value_Slider* redSlider;
extern Fl_Value_Slider* greenSlider;
extern Fl_Value_Slider* blueSlider;
extern Fl_Value_Slider* opacitySlider;
extern Fl_Value_Slider* specularSlider;
