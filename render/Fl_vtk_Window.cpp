#include "Fl_vtk_Window.h"

// VTK's headers come before FLTK's X11 and GL headers: Xlib's macros break them.
#include "vtkFlRenderWindow.h"

#include <vtkCamera.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkMath.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>

#include <FL/Fl.H>
#include <GL/gl.h>

#include <cmath>

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kMinimumRate = 0.0001;

// The rates divide VTK's render time; NaN and anything below the floor become the floor.
float boundedRate(float rate)
{
  return static_cast<double>(rate) >= kMinimumRate ? rate : static_cast<float>(kMinimumRate);
}
} // namespace

Fl_vtk_Window::Fl_vtk_Window(
  vtkFlRenderWindow* renderWindow, int x, int y, int w, int h, const char* label)
  : Fl_Gl_Window(x, y, w, h, label)
{
  this->SetDesiredUpdateRate(15.0f);
  this->SetStillUpdateRate(0.0001f);
  this->SetRenderWindow(renderWindow);
}

Fl_vtk_Window::Fl_vtk_Window(int x, int y, int w, int h, const char* label)
  : Fl_Gl_Window(x, y, w, h, label)
{
  this->SetDesiredUpdateRate(15.0f);
  this->SetStillUpdateRate(0.0001f);
}

Fl_vtk_Window::~Fl_vtk_Window()
{
  // The render window may outlive this widget: it must not keep drawing into a dead host.
  if (this->RenderWindow && this->RenderWindow->GetFlWindow() == this)
  {
    this->RenderWindow->SetFlWindow(nullptr);
  }
}

void Fl_vtk_Window::SetRenderWindow(vtkFlRenderWindow* renderWindow)
{
  this->RenderWindow = renderWindow;
  this->Renderer = nullptr;
  this->Camera = nullptr;
  if (!renderWindow)
  {
    return;
  }
  // A render window without a renderer yet leaves the widget without renderer and camera: drags
  // then move nothing until a later draw attaches again and finds one.
  vtkRendererCollection* renderers = renderWindow->GetRenderers();
  renderers->InitTraversal();
  this->Renderer = renderers->GetNextItem();
  if (this->Renderer)
  {
    // A camera that the renderer creates here is fitted to the scene, so the first picture
    // shows all of it; VTK's own GetActiveCamera no longer does that for a new camera.
    const bool created = !this->Renderer->IsActiveCameraCreated();
    this->Camera = this->Renderer->GetActiveCamera();
    if (created)
    {
      this->Renderer->ResetCamera();
    }
  }
}

void Fl_vtk_Window::draw()
{
  if (!this->RenderWindow)
  {
    return;
  }
  // A new context or a new size: attach again, so the render window takes this window's size
  // (and, the first time, its context).
  if (!this->valid())
  {
    this->make_current();
    this->SetRenderWindow(this->RenderWindow);
    this->RenderWindow->SetFlWindow(this);
  }
  // Both faces of the surface are lit.
  glEnable(GL_DEPTH_TEST);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  this->RenderWindow->Render();
}

int Fl_vtk_Window::handle(int event)
{
  switch (event)
  {
    case FL_PUSH:
      // Without a render window there is no rate to set and nothing to record for.
      if (this->RenderWindow)
      {
        this->LastMouseX = this->MouseX = Fl::event_x();
        this->LastMouseY = this->MouseY = Fl::event_y();
        this->DeltaX = this->DeltaY = 0.0;
        this->RenderWindow->SetDesiredUpdateRate(this->DesiredUpdateRate);
      }
      return 1;

    case FL_RELEASE:
      if (this->RenderWindow)
      {
        this->RenderWindow->SetDesiredUpdateRate(this->StillUpdateRate);
        this->redraw();
      }
      return 1;

    case FL_DRAG:
      this->Drag();
      return 1;

    case FL_KEYBOARD:
      // The reset shows at the next draw; the lights stay until the next drag.
      if (this->RenderWindow && this->Renderer)
      {
        this->Renderer->ResetCamera();
      }
      return 1;

    default:
      // Focus is refused, and show and hide are left to the owner, which shows the widget.
      return 0;
  }
}

void Fl_vtk_Window::Drag()
{
  this->LastMouseX = this->MouseX;
  this->LastMouseY = this->MouseY;
  this->MouseX = Fl::event_x();
  this->MouseY = Fl::event_y();
  this->DeltaX = static_cast<double>(2 * (this->MouseX - this->LastMouseX)) / this->w();
  this->DeltaY = static_cast<double>(2 * (this->LastMouseY - this->MouseY)) / this->h();

  if (!this->RenderWindow)
  {
    return;
  }

  float a = 0.0f, b = 0.0f, c = 0.0f;
  if (Fl::event_state(FL_SHIFT))
  {
    c = static_cast<float>(this->DeltaX + this->DeltaY);
  }
  else
  {
    a = static_cast<float>(this->DeltaX);
    b = static_cast<float>(this->DeltaY);
  }
  if (Fl::event_state(FL_CTRL))
  {
    a = static_cast<float>(a * 0.1);
    b = static_cast<float>(b * 0.1);
    c = static_cast<float>(c * 0.1);
  }

  if (Fl::event_state(FL_BUTTON1))
  {
    this->Rotate(this->Camera, a, b, c);
  }
  else if (Fl::event_state(FL_BUTTON2))
  {
    this->Pan(this->Camera, a, b, c);
  }
  else if (Fl::event_state(FL_BUTTON3))
  {
    this->Zoom(this->Camera, -(a + b + c));
  }

  if (this->Renderer && this->Camera)
  {
    vtkLightCollection* lights = this->Renderer->GetLights();
    lights->InitTraversal();
    while (vtkLight* light = lights->GetNextItem())
    {
      light->SetPosition(this->Camera->GetPosition());
      light->SetFocalPoint(this->Camera->GetFocalPoint());
    }
  }
  this->redraw();
}

void Fl_vtk_Window::Rotate(vtkCamera* camera, float a, float b, float c)
{
  if (!camera)
  {
    return;
  }
  camera->Azimuth(-2.0 * a * 180.0 / kPi);
  camera->Elevation(-2.0 * b * 180.0 / kPi);
  camera->Roll(-2.0 * c * 180.0 / kPi);
  camera->OrthogonalizeViewUp();
}

void Fl_vtk_Window::Pan(vtkCamera* camera, float a, float b, float c)
{
  if (!camera)
  {
    return;
  }
  // The motion is worked out in single precision, like the pointer deltas it comes from.
  float p[3], q[3], n[3], u[3], r[3], t[3];
  const double* position = camera->GetPosition();
  const double* focal = camera->GetFocalPoint();
  const double* normal = camera->GetViewPlaneNormal();
  const double* up = camera->GetViewUp();
  for (int i = 0; i < 3; ++i)
  {
    p[i] = static_cast<float>(position[i]);
    q[i] = static_cast<float>(focal[i]);
    n[i] = static_cast<float>(normal[i]);
    u[i] = static_cast<float>(up[i]);
  }
  float d = static_cast<float>(camera->GetDistance());
  // Half the visible height at the focal point.
  float s = static_cast<float>(std::tan(camera->GetViewAngle() * 0.5 * kPi / 180.0) * d);
  vtkMath::Cross(u, n, r);
  for (int i = 0; i < 3; ++i)
  {
    t[i] = (r[i] * a + u[i] * b) * s - d * n[i] * c;
  }
  // Camera and focal point move together, so direction and distance stay.
  camera->SetPosition(p[0] - t[0], p[1] - t[1], p[2] - t[2]);
  camera->SetFocalPoint(q[0] - t[0], q[1] - t[1], q[2] - t[2]);
}

void Fl_vtk_Window::Zoom(vtkCamera* camera, float f)
{
  if (!camera || f == 0.0f)
  {
    return;
  }
  // At -1 the camera would land on its focal point, beyond it pass through: halve instead.
  if (f <= -1.0f)
  {
    f = -0.5f;
  }
  float range[2], p[3], q[3];
  const double* clipping = camera->GetClippingRange();
  const double* position = camera->GetPosition();
  const double* focal = camera->GetFocalPoint();
  range[0] = static_cast<float>(clipping[0]);
  range[1] = static_cast<float>(clipping[1]);
  for (int i = 0; i < 3; ++i)
  {
    p[i] = static_cast<float>(position[i]);
    q[i] = static_cast<float>(focal[i]);
  }
  camera->SetPosition(
    p[0] * (1 + f) - q[0] * f, p[1] * (1 + f) - q[1] * f, p[2] * (1 + f) - q[2] * f);
  camera->SetClippingRange(range[0] * (1 + f), range[1] * (1 + f));
}

float Fl_vtk_Window::SetDesiredUpdateRate(float rate)
{
  this->DesiredUpdateRate = boundedRate(rate);
  return this->DesiredUpdateRate;
}

float Fl_vtk_Window::SetStillUpdateRate(float rate)
{
  this->StillUpdateRate = boundedRate(rate);
  return this->StillUpdateRate;
}

// These render a full frame first, then change the point state for the frames after it. GL
// state needs the window's context, which exists only while the window is shown.
void Fl_vtk_Window::SetPointSize(float size)
{
  if (!this->shown())
  {
    return;
  }
  this->make_current();
  this->draw();
  glPointSize(size);
}

void Fl_vtk_Window::PointSmoothingOn()
{
  if (!this->shown())
  {
    return;
  }
  this->make_current();
  this->draw();
  glEnable(GL_POINT_SMOOTH);
}

void Fl_vtk_Window::PointSmoothingOff()
{
  if (!this->shown())
  {
    return;
  }
  this->make_current();
  this->draw();
  glDisable(GL_POINT_SMOOTH);
}
