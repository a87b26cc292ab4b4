// Fl_vtk_Window: the FLTK OpenGL window that shows a vtkFlRenderWindow and turns mouse drags into
// camera motion (left rotates, middle pans, right zooms; Shift and Ctrl modify).
// It owns none of the VTK objects it uses: the render window, its renderer and camera must
// outlive it. FLTK owns the widget through the group it was created in.
#pragma once

#include <FL/Fl_Gl_Window.H>

class vtkCamera;
class vtkFlRenderWindow;
class vtkRenderer;

class Fl_vtk_Window : public Fl_Gl_Window
{
public:
  Fl_vtk_Window(vtkFlRenderWindow* renderWindow, int x, int y, int w, int h,
    const char* label = nullptr);
  Fl_vtk_Window(int x, int y, int w, int h, const char* label = nullptr);
  ~Fl_vtk_Window() override;

  Fl_vtk_Window(const Fl_vtk_Window&) = delete;
  Fl_vtk_Window& operator=(const Fl_vtk_Window&) = delete;

  void draw() override;
  int handle(int event) override;

  // Attaches a render window and takes its first renderer and that renderer's camera.
  void SetRenderWindow(vtkFlRenderWindow* renderWindow);
  vtkFlRenderWindow* GetRenderWindow() const { return this->RenderWindow; }
  vtkRenderer* GetRenderer() const { return this->Renderer; }
  vtkCamera* GetCamera() const { return this->Camera; }

  // Camera motion; they act only on the camera passed in.
  void Rotate(vtkCamera* camera, float a, float b, float c);
  void Pan(vtkCamera* camera, float a, float b, float c);
  void Zoom(vtkCamera* camera, float f);

  // Frame rates asked of the render window while a button is down and after the release.
  float SetDesiredUpdateRate(float rate);
  float GetDesiredUpdateRate() const { return this->DesiredUpdateRate; }
  float SetStillUpdateRate(float rate);
  float GetStillUpdateRate() const { return this->StillUpdateRate; }

  void SetPointSize(float size);
  void PointSmoothingOn();
  void PointSmoothingOff();

  // Pointer bookkeeping of the latest push or drag, in the widget's event coordinates.
  int GetLastMouseX() const { return this->LastMouseX; }
  int GetLastMouseY() const { return this->LastMouseY; }
  int GetMouseX() const { return this->MouseX; }
  int GetMouseY() const { return this->MouseY; }
  double GetDeltaX() const { return this->DeltaX; }
  double GetDeltaY() const { return this->DeltaY; }

protected:
  vtkFlRenderWindow* RenderWindow = nullptr;
  vtkCamera* Camera = nullptr;
  vtkRenderer* Renderer = nullptr;
  float DesiredUpdateRate = 15.0f;
  float StillUpdateRate = 0.0001f;
  int LastMouseX = 0;
  int LastMouseY = 0;
  int MouseX = 0;
  int MouseY = 0;
  double DeltaX = 0.0;
  double DeltaY = 0.0;

private:
  void Drag();
};
