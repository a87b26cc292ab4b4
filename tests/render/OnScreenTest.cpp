// What the X server shows: the rendered cone, the picture reaching the screen only with
// FLTK's swap, and the keyboard grab of full screen. These read the screen or grab the
// keyboard, so they run alone.
// GoogleTest before any X11 header (VTK's X render window includes Xlib): Xlib's macros
// (None, Bool) break it.
#include <gtest/gtest.h>

#include "RenderScene.h"

#include <vtkRenderWindow.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>


namespace
{

// A second connection to the X server, as another client would hold it.
class OtherClient
{
public:
  OtherClient()
    : display(XOpenDisplay(nullptr))
  {
  }
  ~OtherClient()
  {
    if (this->display)
    {
      XCloseDisplay(this->display);
    }
  }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // Whether this client could take the keyboard (it lets go again at once).
  bool canGrabKeyboard()
  {
    int result = XGrabKeyboard(this->display, DefaultRootWindow(this->display), False,
      GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess)
    {
      XUngrabKeyboard(this->display, CurrentTime);
    }
    XSync(this->display, False);
    return result == GrabSuccess;
  }

  Display* display;
};

const unsigned long kBackground = 0x1a3366; // the scene's background (0.1, 0.2, 0.4)

// Channels of a 0xRRGGBB colour.
constexpr int kRed = 16, kGreen = 8, kBlue = 0;
int channel(unsigned long colour, int shift)
{
  return static_cast<int>((colour >> shift) & 0xff);
}

bool nearColour(unsigned long a, unsigned long b, int tolerance = 1)
{
  for (int shift : { kRed, kGreen, kBlue })
  {
    if (std::abs(channel(a, shift) - channel(b, shift)) > tolerance)
    {
      return false;
    }
  }
  return true;
}

std::string rgbText(unsigned long colour)
{
  return "(" + std::to_string(channel(colour, kRed)) + "," +
    std::to_string(channel(colour, kGreen)) + "," + std::to_string(channel(colour, kBlue)) + ")";
}

// The centre pixel of the same cone scene in VTK's own X render window, off screen, in mono or
// in red-blue stereo. Made and destroyed before any FLTK window exists, so that FLTK's record
// of the current context is not misled by VTK's own context. It works on FLTK's display: a
// display of its own would take the GL driver with it when it closes, and the driver's
// allocations would then show as leaks of an unknown module in the sanitizer build.
unsigned long vtkOwnWindowCentre(bool redBlue)
{
  fl_open_display();
  vtkNew<vtkConeSource> cone;
  cone->SetResolution(40);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(cone->GetOutputPort());
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  vtkNew<vtkRenderer> renderer;
  renderer->AddActor(actor);
  renderer->SetBackground(0.1, 0.2, 0.4);
  renderer->ResetCamera();
  vtkNew<vtkRenderWindow> window;
  window->SetDisplayId(fl_display);
  window->SetOffScreenRendering(1);
  window->SetSize(300, 300);
  window->AddRenderer(renderer);
  if (redBlue)
  {
    window->SetStereoTypeToRedBlue();
    window->StereoRenderOn();
  }
  window->Render();
  unsigned char* pixel = window->GetPixelData(150, 150, 150, 150, 0);
  unsigned long centre = (pixel[0] << kRed) | (pixel[1] << kGreen) | (pixel[2] << kBlue);
  delete[] pixel;
  return centre;
}

} // namespace

TEST(OnScreenTest, RedBlueStereoShowsBothEyesAsVTKsOwnWindowDoesAndMonoAgainWhenSwitchedOff)
{
  const unsigned long ownMono = vtkOwnWindowCentre(false);
  const unsigned long ownStereo = vtkOwnWindowCentre(true);
  // The lit cone: grey in mono; red (left eye) and blue (right eye) without green in stereo.
  ASSERT_GT(channel(ownMono, kGreen), 100) << rgbText(ownMono);
  ASSERT_GT(channel(ownStereo, kRed), 100) << rgbText(ownStereo);
  ASSERT_GT(channel(ownStereo, kBlue), 100) << rgbText(ownStereo);
  ASSERT_LT(channel(ownStereo, kGreen), 8) << rgbText(ownStereo);

  ConeScene scene;
  scene.renderWindow->SetStereoTypeToRedBlue();
  scene.renderWindow->StereoRenderOn();
  ASSERT_TRUE(scene.show());
  unsigned long xid = fl_xid(scene.view);
  // X rows run top down: GL row 150 of the 300-pixel view is X row 149.
  auto centre = [&] { return screenPixel(xid, 150, 149); };
  EXPECT_TRUE(pumpUntil([&] { return nearColour(centre(), ownStereo, 6); }))
    << "the view shows " << rgbText(centre()) << ", VTK's own window " << rgbText(ownStereo);
  EXPECT_EQ(scene.renderWindow->GetStereoStatus(), 1);

  scene.renderWindow->StereoRenderOff();
  scene.view->redraw();
  EXPECT_TRUE(pumpUntil([&] { return nearColour(centre(), ownMono, 6); }))
    << "the view shows " << rgbText(centre()) << ", VTK's own window " << rgbText(ownMono);
}

TEST(OnScreenTest, RenderedConeIsVisible)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), kBackground); }));
  EXPECT_FALSE(nearColour(screenPixel(xid, 150, 150), kBackground));
  EXPECT_TRUE(nearColour(screenPixel(xid, 296, 296), kBackground));
}

TEST(OnScreenTest, ConeIsVisibleAtTheNewSizeAfterAResize)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  scene.panel->size(609, 425);
  ASSERT_TRUE(pumpUntil([&] { return scene.view->w() == 400 && scene.view->valid(); }));
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 396, 396), kBackground); }));
  EXPECT_FALSE(nearColour(screenPixel(xid, 200, 200), kBackground));
  EXPECT_EQ(scene.renderWindow->Size[0], 400);
  EXPECT_EQ(scene.renderWindow->Size[1], 400);
}

TEST(OnScreenTest, RenderReachesTheScreenOnlyWithTheViewsDraw)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), kBackground); }));

  // A render from outside the view's draw, as the viewer's timer does it.
  scene.renderer->SetBackground(1.0, 0.0, 0.0);
  scene.view->make_current();
  scene.renderWindow->Render();
  settle();
  EXPECT_TRUE(nearColour(screenPixel(xid, 3, 3), kBackground));

  scene.view->redraw();
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), 0xff0000); }));
}

TEST(OnScreenTest, ReshownViewShowsTheConeAgain)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  scene.view->hide();
  settle();
  scene.view->show();
  ASSERT_TRUE(pumpUntil([&] { return scene.view->shown() && scene.view->valid(); }));
  unsigned long xid = fl_xid(scene.view);
  ASSERT_TRUE(pumpUntil([&] { return nearColour(screenPixel(xid, 3, 3), kBackground); }));
  EXPECT_FALSE(nearColour(screenPixel(xid, 150, 150), kBackground));
}

TEST(OnScreenTest, FullScreenGrabsTheKeyboardAndLeavesTheHostAlone)
{
  ConeScene scene;
  ASSERT_TRUE(scene.show());
  RenderWindowProbe* rw = scene.renderWindow;
  OtherClient other;
  ASSERT_NE(other.display, nullptr);
  ASSERT_TRUE(other.canGrabKeyboard());

  int* position = rw->GetPosition();
  int x = position[0], y = position[1];
  rw->SetBorders(1);
  rw->SetFullScreen(1);

  EXPECT_EQ(rw->GetFullScreen(), 1);
  EXPECT_EQ(rw->OldScreen[0], x);
  EXPECT_EQ(rw->OldScreen[1], y);
  EXPECT_EQ(rw->OldScreen[2], 300);
  EXPECT_EQ(rw->OldScreen[3], 300);
  EXPECT_EQ(rw->OldScreen[4], 1);
  int* screen = rw->GetScreenSize();
  EXPECT_EQ(rw->Position[0], 0);
  EXPECT_EQ(rw->Position[1], 0);
  EXPECT_EQ(rw->Size[0], screen[0]);
  EXPECT_EQ(rw->Size[1], screen[1]);
  EXPECT_EQ(rw->Borders, 0);
  EXPECT_FALSE(other.canGrabKeyboard());

  XWindowAttributes attributes;
  XGetWindowAttributes(fl_display, fl_xid(scene.view), &attributes);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(attributes.height, 300);

  rw->SetFullScreen(0);
  EXPECT_EQ(rw->GetFullScreen(), 0);
  EXPECT_EQ(rw->Position[0], x);
  EXPECT_EQ(rw->Position[1], y);
  EXPECT_EQ(rw->Size[0], 300);
  EXPECT_EQ(rw->Size[1], 300);
  EXPECT_EQ(rw->Borders, 1);
  EXPECT_TRUE(other.canGrabKeyboard());
  XGetWindowAttributes(fl_display, fl_xid(scene.view), &attributes);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(attributes.height, 300);
}
