// vtkFlRenderWindow: a VTK render window that draws into the OpenGL context of an FLTK window.
// It adopts the host's X window, FLTK's display and colormap and the context current at its first
// initialisation; it owns none of them, never makes a context current and never swaps: FLTK does.
#pragma once

// VTK's headers must come before any header that pulls in FL/x.H: Xlib's macros break them.
// This one brings in Xlib itself (through VTK's X render window), so headers that use names
// such as None or Bool (GoogleTest, for one) go before it.
#include <vtkXOpenGLRenderWindow.h>

class Fl_Gl_Window;
class vtkFloatArray;
class vtkUnsignedCharArray;

class vtkFlRenderWindow : public vtkXOpenGLRenderWindow
{
public:
  using Superclass = vtkXOpenGLRenderWindow;

  // Made directly, never through VTK's object factory, so no override can take its place.
  static vtkFlRenderWindow* New();
  void PrintSelf(ostream& os, vtkIndent indent) override;

  // Attaches the host: takes its size and position and, the first time, adopts its window and
  // the current context. Call it with the host shown and its context current (from its draw).
  void SetFlWindow(Fl_Gl_Window* window);
  Fl_Gl_Window* GetFlWindow() const { return this->FlWindow; }

  // Whether stereo is switched on; kept by StereoUpdate (VTK 9 no longer keeps one itself).
  int GetStereoStatus() const { return this->StereoStatus; }

  using Superclass::SetSize;
  void SetSize(int width, int height) override;

  void MakeCurrent() override;
  // Whether the adopted context is the current one.
  bool IsCurrent() override;
  // The context that was current when the host was adopted; FLTK's, not owned.
  void* GetContextId() const { return this->ContextId; }
  void ReleaseCurrent() override;
  void PushContext() override;
  void PopContext() override;
  void Start() override;
  void Render() override;
  void Frame() override;
  void SetFullScreen(vtkTypeBool arg) override;
  void StereoUpdate() override;
  void WindowRemap() override;
  void WindowConfigure();
  void WindowInitialize() override;
  void Initialize() override;
  void PrefFullScreen() override;

  vtkXVisualInfo* GetDesiredVisualInfo() override;
  int GetDesiredDepth() override;
  Visual* GetDesiredVisual() override;
  Colormap GetDesiredColormap() override;

  // Pixel transfer with the host's colour and depth buffers, in whatever context is current.
  // Rectangles take both corners inclusive, in any order, origin at the lower left. Getters
  // return arrays made with new[] that the caller frees with delete[]. Called by VTK while it
  // renders a frame (stereo between the eyes, the result frame before Frame), they move the
  // pixels of the framebuffer VTK renders into instead, as VTK's own windows do, and Frame then
  // brings the result to the host's back buffer. Outside a render the stereo `right` argument
  // is ignored: the host has no right-eye buffers.
  unsigned char* GetPixelData(int x1, int y1, int x2, int y2, int front, int right = 0) override;
  int GetPixelData(int x1, int y1, int x2, int y2, int front, vtkUnsignedCharArray* data,
    int right = 0) override;
  int SetPixelData(
    int x1, int y1, int x2, int y2, unsigned char* data, int front, int right = 0) override;
  int SetPixelData(int x1, int y1, int x2, int y2, vtkUnsignedCharArray* data, int front,
    int right = 0) override;
  float* GetRGBAPixelData(int x1, int y1, int x2, int y2, int front, int right = 0) override;
  int GetRGBAPixelData(
    int x1, int y1, int x2, int y2, int front, vtkFloatArray* data, int right = 0) override;
  int SetRGBAPixelData(int x1, int y1, int x2, int y2, float* data, int front, int blend = 0,
    int right = 0) override;
  int SetRGBAPixelData(int x1, int y1, int x2, int y2, vtkFloatArray* data, int front,
    int blend = 0, int right = 0) override;
  float* GetZbufferData(int x1, int y1, int x2, int y2) override;
  int GetZbufferData(int x1, int y1, int x2, int y2, float* z) override;
  int GetZbufferData(int x1, int y1, int x2, int y2, vtkFloatArray* z) override;
  int SetZbufferData(int x1, int y1, int x2, int y2, float* z) override;
  int SetZbufferData(int x1, int y1, int x2, int y2, vtkFloatArray* z) override;

protected:
  vtkFlRenderWindow();
  ~vtkFlRenderWindow() override;

  const char* GetClassNameInternal() const override { return "vtkFlRenderWindow"; }

  // The host window whose X window is adopted; not owned.
  Fl_Gl_Window* FlWindow;
  // A GLXContext; kept here rather than in the X11 base, whose clean-up would make it current.
  void* ContextId;
  int StereoStatus;

private:
  vtkFlRenderWindow(const vtkFlRenderWindow&) = delete;
  void operator=(const vtkFlRenderWindow&) = delete;

  bool HasDrawableSize() const;
  // Whether VTK is rendering a frame into its own framebuffer right now.
  bool InOwnRender() const;
  void PlaceRasterAt(int xLow, int yLow, bool withDepth);
};
