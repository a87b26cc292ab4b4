// Fl_vtk_Window on a real X server: attaching, drawing, mouse drags turned into camera motion
// (fed to handle() as FLTK events, with the buttons and modifiers in the event state), lights
// that follow the camera, the other events, and the update rates.
// GoogleTest before any X11 header (VTK's X render window includes Xlib): Xlib's macros
// (None, Bool) break it.
#include <gtest/gtest.h>

#include "RenderScene.h"

#include <vtkCamera.h>
#include <vtkLight.h>
#include <vtkLightCollection.h>
#include <vtkMath.h>
#include <vtkPolyData.h>

#include <FL/Fl.H>
#include <FL/names.h>
#include <FL/x.H>
#include <GL/gl.h>


#include <cmath>
#include <limits>
#include <memory>

namespace
{

// This is π, used to turn the view's radian motions into the degrees that vtkCamera takes.
constexpr double kPi = 3.141592653589793;

// Places the pointer for the next event and hands the event to the view.
int feed(Fl_vtk_Window* view, int event, int x, int y, int state)
{
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_state = state;
  return view->handle(event);
}

double distance(const double* a, const double* b)
{
  // vtkMath gives the squared distance, so the root is taken here.
  return std::sqrt(vtkMath::Distance2BetweenPoints(a, b));
}

void expectNear3(const double* actual, const double* expected, double tolerance)
{
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
  }
}

// Cameras count as the same when position, focal point and view-up match. A tolerance of 0 demands
// exact equality.
void expectSameCamera(vtkCamera* actual, vtkCamera* expected, double tolerance = 1e-4)
{
  expectNear3(actual->GetPosition(), expected->GetPosition(), tolerance);
  expectNear3(actual->GetFocalPoint(), expected->GetFocalPoint(), tolerance);
  expectNear3(actual->GetViewUp(), expected->GetViewUp(), tolerance);
}

// A shown scene whose camera looks at the cone from an oblique direction, so that every
// motion changes every coordinate.
class ViewTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The scene must be on screen before anything here, because drawing is what attaches the
    // render window to the view.
    ASSERT_TRUE(this->scene.show());
    vtkCamera* camera = this->scene.renderer->GetActiveCamera();
    // Turning by azimuth and elevation gives an oblique view. OrthogonalizeViewUp keeps view-up
    // perpendicular after the elevation, and the clipping range is recomputed for the new
    // viewpoint.
    camera->Azimuth(30);
    camera->Elevation(20);
    camera->OrthogonalizeViewUp();
    this->scene.renderer->ResetCameraClippingRange();
    settle();
  }

  // Waits until FLTK has no draw pending for the view.
  bool drawn()
  {
    // A damage of 0 means FLTK has nothing pending for the view, so any later damage comes from
    // the event under test.
    return exposeUntil(this->scene.panel, [this] { return this->scene.view->damage() == 0; });
  }

  ConeScene scene;
};

} // namespace

TEST(Fl_vtk_WindowTest, ConstructionAttachesTheFirstRendererAndItsCamera)
{
  ConeScene scene;
  vtkNew<vtkRenderer> second;
  scene.renderWindow->AddRenderer(second);
  Fl_vtk_Window* view = scene.view;

  // A render window that already has renderers gives the view the first one and that renderer's
  // active camera. The second renderer added here is not chosen.
  EXPECT_EQ(view->GetRenderWindow(), scene.renderWindow);
  EXPECT_EQ(view->GetRenderer(), scene.renderer.Get());
  EXPECT_EQ(view->GetCamera(), scene.renderer->GetActiveCamera());
  // The rates are compared exactly as floats, since the constructor stores these values unchanged.
  EXPECT_EQ(view->GetDesiredUpdateRate(), 15.0f);
  EXPECT_EQ(view->GetStillUpdateRate(), 0.0001f);
  EXPECT_EQ(view->GetMouseX(), 0);
  EXPECT_EQ(view->GetMouseY(), 0);
  EXPECT_EQ(view->GetLastMouseX(), 0);
  EXPECT_EQ(view->GetLastMouseY(), 0);
  EXPECT_EQ(view->GetDeltaX(), 0.0);
  EXPECT_EQ(view->GetDeltaY(), 0.0);
  // Both double buffering and a depth buffer must be among the requested mode bits.
  EXPECT_EQ(view->mode() & (FL_DOUBLE | FL_DEPTH), FL_DOUBLE | FL_DEPTH);
  // The render window learns its host only at the first draw.
  EXPECT_EQ(scene.renderWindow->GetFlWindow(), nullptr);
}

TEST(Fl_vtk_WindowTest, NewCameraIsFittedToTheSceneAndAnExistingOneIsKept)
{
  // A renderer that has no camera yet when the view attaches, with a cone away from the origin:
  // VTK's default camera would look at the origin from a distance of 1.
  vtkNew<vtkRenderer> renderer;
  vtkNew<vtkConeSource> cone;
  cone->SetResolution(40);
  cone->SetCenter(2.0, -1.0, 0.5);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(cone->GetOutputPort());
  vtkNew<vtkActor> actor;
  actor->SetMapper(mapper);
  renderer->AddActor(actor);
  vtkNew<vtkFlRenderWindow> renderWindow;
  renderWindow->AddRenderer(renderer);
  // The renderer has no camera yet, so the view's constructor must create one and fit it to the
  // scene.
  ASSERT_FALSE(renderer->IsActiveCameraCreated());

  // Declared after the VTK objects, so the widget goes first: they must outlive it.
  auto panel = std::make_unique<Fl_Window>(509, 325);
  // The view is created with new because the panel, as its FLTK parent, deletes it when the panel
  // is destroyed.
  Fl_vtk_Window* view = new Fl_vtk_Window(renderWindow, 5, 5, 300, 300, nullptr);
  panel->end();

  vtkCamera* camera = view->GetCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera, renderer->GetActiveCamera());
  // Fitted: it looks at the middle of the cone's bounds from the distance at which their bounding
  // sphere just fills its 30 degree view.
  cone->Update();
  double bounds[6];
  cone->GetOutput()->GetBounds(bounds);
  const double middle[3] = { (bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2,
    (bounds[4] + bounds[5]) / 2 };
  const double corner[3] = { bounds[1], bounds[3], bounds[5] };
  const double radius = distance(middle, corner);
  expectNear3(camera->GetFocalPoint(), middle, 1e-9);
  // A sphere of radius r just fills a 30 degree view from a distance of r / sin(15°). For r = 1
  // that is about 3.864.
  EXPECT_NEAR(camera->GetDistance(), radius / std::sin(15.0 * kPi / 180.0), 1e-6);

  // A camera the renderer already had stays where its owner put it.
  camera->SetPosition(middle[0], middle[1], middle[2] + 7.0);
  view->SetRenderWindow(renderWindow);
  EXPECT_EQ(view->GetCamera(), camera);
  EXPECT_DOUBLE_EQ(camera->GetDistance(), 7.0);
}

TEST(Fl_vtk_WindowTest, RenderWindowWithoutRendererIsAttachedSafely)
{
  // This scene's window has no renderer in it, so the view has neither a renderer nor a camera.
  ConeScene scene(false);
  EXPECT_EQ(scene.view->GetRenderer(), nullptr);
  EXPECT_EQ(scene.view->GetCamera(), nullptr);
  ASSERT_TRUE(scene.show());

  // Every handled event still returns 1 with no renderer and no camera. None of them may touch a
  // missing camera.
  EXPECT_EQ(feed(scene.view, FL_PUSH, 10, 10, FL_BUTTON1), 1);
  EXPECT_EQ(feed(scene.view, FL_DRAG, 40, 30, FL_BUTTON1), 1);
  EXPECT_EQ(feed(scene.view, FL_KEYBOARD, 40, 30, 0), 1);
  EXPECT_EQ(feed(scene.view, FL_RELEASE, 40, 30, 0), 1);

  // A renderer added later is found when the view attaches again.
  scene.renderWindow->AddRenderer(scene.renderer);
  // invalidate() makes the next draw treat the GL context as new, and that draw attaches again and
  // finds the renderer.
  scene.view->invalidate();
  scene.view->redraw();
  ASSERT_TRUE(scene.waitForRenders());
  EXPECT_EQ(scene.view->GetRenderer(), scene.renderer.Get());
  EXPECT_EQ(scene.view->GetCamera(), scene.renderer->GetActiveCamera());
}

TEST(Fl_vtk_WindowTest, WithoutRenderWindowEventsChangeNothingAndDrawDrawsNothing)
{
  Fl_Window panel(509, 325);
  Fl_vtk_Window* view = new Fl_vtk_Window(5, 5, 300, 300, nullptr);
  panel.end();
  EXPECT_EQ(view->GetRenderWindow(), nullptr);
  EXPECT_EQ(view->GetRenderer(), nullptr);
  EXPECT_EQ(view->GetCamera(), nullptr);
  panel.show();
  view->show();
  // The panel is pumped until the view has a valid GL context, which shows a draw has run.
  ASSERT_TRUE(exposeUntil(&panel, [&] { return view->valid(); }));

  // Without a render window, a push does not even record the pointer, and nothing asks for a
  // redraw.
  EXPECT_EQ(feed(view, FL_PUSH, 20, 30, FL_BUTTON1), 1);
  EXPECT_EQ(view->GetMouseX(), 0);
  EXPECT_EQ(view->GetMouseY(), 0);
  EXPECT_FALSE(view->damage() & FL_DAMAGE_ALL);
  EXPECT_EQ(feed(view, FL_RELEASE, 20, 30, 0), 1);
  EXPECT_FALSE(view->damage() & FL_DAMAGE_ALL);
  EXPECT_EQ(feed(view, FL_KEYBOARD, 20, 30, 0), 1);
  EXPECT_FALSE(view->damage() & FL_DAMAGE_ALL);

  // A drag still keeps the pointer bookkeeping.
  EXPECT_EQ(feed(view, FL_DRAG, 80, 0, FL_BUTTON1), 1);
  EXPECT_EQ(view->GetMouseX(), 80);
  EXPECT_EQ(view->GetMouseY(), 0);
  // The motion is measured in half-widths of the 300-pixel view: 80 pixels give 2 × 80 / 300 ≈
  // 0.533.
  EXPECT_DOUBLE_EQ(view->GetDeltaX(), 2.0 * 80 / 300);
  EXPECT_FALSE(view->damage() & FL_DAMAGE_ALL);
}

TEST_F(ViewTest, PushRecordsThePointerAndAsksForTheDesiredRate)
{
  // The desired rate is set on the view and reaches the render window only when a push happens.
  this->scene.view->SetDesiredUpdateRate(7.5f);
  ASSERT_TRUE(this->drawn());
  vtkCamera* camera = this->scene.view->GetCamera();
  vtkNew<vtkCamera> before;
  before->DeepCopy(camera);

  EXPECT_EQ(feed(this->scene.view, FL_PUSH, 40, 60, FL_BUTTON1), 1);
  EXPECT_EQ(this->scene.view->GetMouseX(), 40);
  EXPECT_EQ(this->scene.view->GetMouseY(), 60);
  EXPECT_EQ(this->scene.view->GetLastMouseX(), 40);
  EXPECT_EQ(this->scene.view->GetLastMouseY(), 60);
  EXPECT_EQ(this->scene.view->GetDeltaX(), 0.0);
  EXPECT_EQ(this->scene.view->GetDeltaY(), 0.0);
  EXPECT_EQ(this->scene.renderWindow->GetDesiredUpdateRate(), 7.5);
  EXPECT_EQ(this->scene.view->damage(), 0);
  // A zero tolerance shows that a push alone moves nothing.
  expectSameCamera(camera, before, 0.0);
}

TEST_F(ViewTest, ReleaseAsksForTheStillRateAndRedraws)
{
  ASSERT_TRUE(this->drawn());
  feed(this->scene.view, FL_PUSH, 40, 60, FL_BUTTON1);
  EXPECT_EQ(this->scene.renderWindow->GetDesiredUpdateRate(), 15.0);
  EXPECT_EQ(feed(this->scene.view, FL_RELEASE, 40, 60, 0), 1);
  // The still rate is kept as the float 0.0001f, so it is widened before comparing with the render
  // window's double.
  EXPECT_EQ(this->scene.renderWindow->GetDesiredUpdateRate(), static_cast<double>(0.0001f));
  EXPECT_NE(this->scene.view->damage(), 0);
  EXPECT_TRUE(this->scene.waitForRenders());
}

TEST_F(ViewTest, DragMeasuresFromThePreviousEventAndKeepsTheRate)
{
  Fl_vtk_Window* view = this->scene.view;
  // From the push at (100,100) to (160,70): ΔX = 2 × 60 / 300 = 0.4. Screen y grows downward, so
  // ΔY = −2 × (−30) / 300 = 0.2.
  feed(view, FL_PUSH, 100, 100, FL_BUTTON1);
  EXPECT_EQ(feed(view, FL_DRAG, 160, 70, FL_BUTTON1), 1);
  EXPECT_EQ(view->GetLastMouseX(), 100);
  EXPECT_EQ(view->GetLastMouseY(), 100);
  EXPECT_EQ(view->GetMouseX(), 160);
  EXPECT_EQ(view->GetMouseY(), 70);
  EXPECT_DOUBLE_EQ(view->GetDeltaX(), 0.4);
  EXPECT_DOUBLE_EQ(view->GetDeltaY(), 0.2);
  EXPECT_NE(view->damage(), 0);

  // Each drag is measured from the previous event, not from the push: (130−160) and (100−70) both
  // give −0.2.
  feed(view, FL_DRAG, 130, 100, FL_BUTTON1);
  EXPECT_EQ(view->GetLastMouseX(), 160);
  EXPECT_EQ(view->GetLastMouseY(), 70);
  EXPECT_DOUBLE_EQ(view->GetDeltaX(), -0.2);
  EXPECT_DOUBLE_EQ(view->GetDeltaY(), -0.2);
  EXPECT_EQ(this->scene.renderWindow->GetDesiredUpdateRate(), 15.0);
}

// One drag: buttons and modifiers held, the pointer's motion, and how the camera must move,
// applied to a copy of the camera from before the drag.
struct DragCase
{
  const char* name;
  // These are the FLTK button and modifier bits held during the push and the drag.
  int state;
  // This is the drag's pointer motion in pixels from (150,150).
  int dx, dy;
  // This applies the expected motion to a copy of the camera, given the view's ΔX and ΔY.
  void (*expect)(vtkCamera* camera, double deltaX, double deltaY);
};

namespace
{

// This turns the copy by −2 radians per unit of motion. For example, ΔX = 0.2 gives −0.4 rad ≈
// −22.9° of azimuth. View-up is then made perpendicular again, as it must be after an elevation.
void turn(vtkCamera* c, double a, double b, double roll)
{
  c->Azimuth(-2 * a * 180 / kPi);
  c->Elevation(-2 * b * 180 / kPi);
  c->Roll(-2 * roll * 180 / kPi);
  c->OrthogonalizeViewUp();
}

// This pans along the view's right vector (up × normal) and up vector, scaled by the half-height
// the view angle covers at the focal distance. "along" moves by that fraction of the distance
// along the normal. Position and focal point move by the same vector, so the direction of view is
// kept.
void shift(vtkCamera* c, double a, double b, double along)
{
  double n[3], u[3], r[3], t[3];
  c->GetViewPlaneNormal(n);
  c->GetViewUp(u);
  vtkMath::Cross(u, n, r);
  double d = c->GetDistance();
  double s = std::tan(c->GetViewAngle() * 0.5 * kPi / 180) * d;
  double p[3], q[3];
  c->GetPosition(p);
  c->GetFocalPoint(q);
  for (int i = 0; i < 3; ++i)
  {
    t[i] = (r[i] * a + u[i] * b) * s - d * n[i] * along;
    p[i] -= t[i];
    q[i] -= t[i];
  }
  c->SetPosition(p);
  c->SetFocalPoint(q);
}

void scale(vtkCamera* c, double f)
{
  double p[3], q[3], range[2];
  c->GetPosition(p);
  c->GetFocalPoint(q);
  c->GetClippingRange(range);
  for (int i = 0; i < 3; ++i)
  {
    // The position moves along the line through the focal point to q + (p − q)(1 + f). For
    // example, f = −0.5 halves the distance and f = 0 changes nothing.
    p[i] = p[i] * (1 + f) - q[i] * f;
  }
  c->SetPosition(p);
  // The clipping range scales by the same factor as the distance.
  c->SetClippingRange(range[0] * (1 + f), range[1] * (1 + f));
}

} // namespace

class DragTest
  : public ViewTest
  , public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(DragTest, MovesTheCameraAndTheLightsFollow)
{
  const DragCase& c = GetParam();
  vtkRenderer* renderer = this->scene.renderer;
  // Two extra lights start away from the camera. After the drag every light in the renderer must
  // sit at the camera's position and focal point.
  vtkNew<vtkLight> key, fill;
  key->SetPosition(10, 0, 0);
  fill->SetPosition(0, -10, 3);
  renderer->AddLight(key);
  renderer->AddLight(fill);
  ASSERT_TRUE(this->drawn());

  vtkCamera* camera = this->scene.view->GetCamera();
  vtkNew<vtkCamera> expected;
  expected->DeepCopy(camera);

  Fl_vtk_Window* view = this->scene.view;
  feed(view, FL_PUSH, 150, 150, c.state);
  EXPECT_EQ(feed(view, FL_DRAG, 150 + c.dx, 150 + c.dy, c.state), 1);
  // These are the view's deltas for the drag. The sign flips for y because screen y grows
  // downward.
  double deltaX = 2.0 * c.dx / 300, deltaY = -2.0 * c.dy / 300;
  EXPECT_DOUBLE_EQ(view->GetDeltaX(), deltaX);
  EXPECT_DOUBLE_EQ(view->GetDeltaY(), deltaY);

  c.expect(expected, deltaX, deltaY);
  expectSameCamera(camera, expected);
  EXPECT_NEAR(camera->GetClippingRange()[0], expected->GetClippingRange()[0], 1e-4);
  EXPECT_NEAR(camera->GetClippingRange()[1], expected->GetClippingRange()[1], 1e-4);

  vtkLightCollection* lights = renderer->GetLights();
  lights->InitTraversal();
  int count = 0;
  while (vtkLight* light = lights->GetNextItem())
  {
    expectNear3(light->GetPosition(), camera->GetPosition(), 1e-9);
    expectNear3(light->GetFocalPoint(), camera->GetFocalPoint(), 1e-9);
    ++count;
  }
  // The scene may have lights of its own, so at least the two added here must be seen.
  EXPECT_GE(count, 2);
  EXPECT_NE(view->damage(), 0);
  EXPECT_TRUE(this->scene.waitForRenders());
}

// Worked cases: 30 right and 30 down give ΔX = 0.2 and ΔY = −0.2, which sum to 0, so there is no
// zoom. 150 right gives ΔX = 1, and the expected change is a halving, not a distance of zero. 140
// right and 100 up sum to 1.6 and also only halve. The zoom never shrinks the distance below half
// per step.
INSTANTIATE_TEST_SUITE_P(Fl_vtk_WindowTest, DragTest,
  ::testing::Values(
    DragCase{ "LeftRightTurnsTheAzimuth", FL_BUTTON1, 30, 0,
      [](vtkCamera* c, double dx, double dy) { turn(c, dx, dy, 0); } },
    DragCase{ "LeftUpTurnsTheElevation", FL_BUTTON1, 0, -30,
      [](vtkCamera* c, double dx, double dy) { turn(c, dx, dy, 0); } },
    DragCase{ "LeftDiagonal", FL_BUTTON1, 20, 45,
      [](vtkCamera* c, double dx, double dy) { turn(c, dx, dy, 0); } },
    DragCase{ "ShiftLeftRollsByTheSum", FL_BUTTON1 | FL_SHIFT, 30, -15,
      [](vtkCamera* c, double dx, double dy) { turn(c, 0, 0, dx + dy); } },
    DragCase{ "CtrlLeftTurnsATenth", FL_BUTTON1 | FL_CTRL, 30, -15,
      [](vtkCamera* c, double dx, double dy) { turn(c, 0.1 * dx, 0.1 * dy, 0); } },
    DragCase{ "LeftAndMiddleRotate", FL_BUTTON1 | FL_BUTTON2, 25, 10,
      [](vtkCamera* c, double dx, double dy) { turn(c, dx, dy, 0); } },
    DragCase{ "MiddlePansInThePlane", FL_BUTTON2, 30, -15,
      [](vtkCamera* c, double dx, double dy) { shift(c, dx, dy, 0); } },
    DragCase{ "ShiftMiddleMovesAlongTheNormal", FL_BUTTON2 | FL_SHIFT, 30, -15,
      [](vtkCamera* c, double dx, double dy) { shift(c, 0, 0, dx + dy); } },
    DragCase{ "CtrlMiddlePansATenth", FL_BUTTON2 | FL_CTRL, 30, -15,
      [](vtkCamera* c, double dx, double dy) { shift(c, 0.1 * dx, 0.1 * dy, 0); } },
    DragCase{ "MiddleAndRightPan", FL_BUTTON2 | FL_BUTTON3, 30, -15,
      [](vtkCamera* c, double dx, double dy) { shift(c, dx, dy, 0); } },
    DragCase{ "RightRightComesCloser", FL_BUTTON3, 30, 0,
      [](vtkCamera* c, double dx, double dy) { scale(c, -(dx + dy)); } },
    DragCase{ "RightLeftGoesAway", FL_BUTTON3, -30, 0,
      [](vtkCamera* c, double dx, double dy) { scale(c, -(dx + dy)); } },
    DragCase{ "ShiftRightZoomsTheSame", FL_BUTTON3 | FL_SHIFT, 30, -15,
      [](vtkCamera* c, double dx, double dy) { scale(c, -(dx + dy)); } },
    DragCase{ "CtrlRightZoomsATenth", FL_BUTTON3 | FL_CTRL, 30, -15,
      [](vtkCamera* c, double dx, double dy) { scale(c, -0.1 * (dx + dy)); } },
    DragCase{ "RightWithNoNetMotionChangesNothing", FL_BUTTON3, 30, 30,
      [](vtkCamera*, double, double) {} },
    DragCase{ "RightAcrossHalfTheWidthHalvesTheDistance", FL_BUTTON3, 150, 0,
      [](vtkCamera* c, double, double) { scale(c, -0.5); } },
    DragCase{ "RightFurtherStillHalves", FL_BUTTON3, 140, -100,
      [](vtkCamera* c, double, double) { scale(c, -0.5); } },
    DragCase{ "NoButtonMovesNoCamera", 0, 30, -15, [](vtkCamera*, double, double) {} }),
  [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.name); });

TEST_F(ViewTest, ZoomKeepsTheFocalPointAndScalesDistanceAndClipping)
{
  vtkCamera* camera = this->scene.view->GetCamera();
  double focal[3];
  camera->GetFocalPoint(focal);
  double d0 = camera->GetDistance();
  double range0[2];
  camera->GetClippingRange(range0);

  // A factor of 0 leaves the camera alone. A factor of 0.5 multiplies distance and clipping range
  // by 1.5.
  this->scene.view->Zoom(camera, 0.0f);
  EXPECT_DOUBLE_EQ(camera->GetDistance(), d0);

  this->scene.view->Zoom(camera, 0.5f);
  EXPECT_NEAR(camera->GetDistance(), 1.5 * d0, 1e-4);
  EXPECT_NEAR(camera->GetClippingRange()[0], 1.5 * range0[0], 1e-4);
  EXPECT_NEAR(camera->GetClippingRange()[1], 1.5 * range0[1], 1e-4);
  expectNear3(camera->GetFocalPoint(), focal, 1e-6);

  double d1 = camera->GetDistance();
  // A factor of −1 gives only half the distance, and −7 gives another half (0.25 × d1). The
  // halving limit applies to each call.
  this->scene.view->Zoom(camera, -1.0f);
  EXPECT_NEAR(camera->GetDistance(), 0.5 * d1, 1e-4);
  this->scene.view->Zoom(camera, -7.0f);
  EXPECT_NEAR(camera->GetDistance(), 0.25 * d1, 1e-4);
  expectNear3(camera->GetFocalPoint(), focal, 1e-6);
}

TEST_F(ViewTest, PanMovesCameraAndFocalPointByTheSameVector)
{
  vtkCamera* camera = this->scene.view->GetCamera();
  double p0[3], q0[3], n0[3];
  camera->GetPosition(p0);
  camera->GetFocalPoint(q0);
  camera->GetViewPlaneNormal(n0);
  double d0 = camera->GetDistance();

  // The third argument moves along the view-plane normal by a fraction of the distance. The
  // distance is unchanged because the focal point moves with the camera.
  this->scene.view->Pan(camera, 0.3f, -0.2f, 0.1f);
  double p[3], q[3];
  camera->GetPosition(p);
  camera->GetFocalPoint(q);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_NEAR(p[i] - p0[i], q[i] - q0[i], 1e-5);
  }
  EXPECT_GT(distance(p, p0), 0.01);
  EXPECT_NEAR(camera->GetDistance(), d0, 1e-5);
  expectNear3(camera->GetViewPlaneNormal(), n0, 1e-5);
}

TEST_F(ViewTest, KeyboardResetsTheCameraWithoutRedrawing)
{
  // A reset keeps the direction of view and puts the focal point at the centre of the scene,
  // at the distance that shows all of it.
  vtkCamera* camera = this->scene.view->GetCamera();
  // This records the reset result first: the focal point and distance that a reset gives for this
  // view direction.
  this->scene.renderer->ResetCamera();
  double focal[3];
  camera->GetFocalPoint(focal);
  double resetDistance = camera->GetDistance();
  vtkNew<vtkLight> light;
  light->SetPosition(4, 5, 6);
  this->scene.renderer->AddLight(light);

  this->scene.view->Pan(camera, 0.3f, 0.2f, 0.0f);
  // Dolly(1.7) divides the distance by 1.7, so the check below is sure the camera starts away from
  // the reset.
  camera->Dolly(1.7);
  ASSERT_GT(std::abs(camera->GetDistance() - resetDistance), 0.1);
  ASSERT_TRUE(this->drawn());

  // A key press resets the camera but asks for no redraw, and it leaves the added light where it
  // was.
  EXPECT_EQ(feed(this->scene.view, FL_KEYBOARD, 10, 10, 0), 1);
  expectNear3(camera->GetFocalPoint(), focal, 1e-3);
  EXPECT_NEAR(camera->GetDistance(), resetDistance, 1e-3);
  EXPECT_EQ(this->scene.view->damage(), 0);
  EXPECT_EQ(light->GetPosition()[0], 4.0);
}

class OtherEventTest
  : public ViewTest
  , public ::testing::WithParamInterface<int>
{
};

TEST_P(OtherEventTest, IsNotUsed)
{
  ASSERT_TRUE(this->drawn());
  vtkNew<vtkCamera> before;
  before->DeepCopy(this->scene.view->GetCamera());
  // Any event outside push, drag, release and keyboard returns 0, so FLTK may pass it on. The
  // camera and damage stay exactly as they were.
  EXPECT_EQ(feed(this->scene.view, GetParam(), 20, 20, FL_BUTTON1), 0);
  expectSameCamera(this->scene.view->GetCamera(), before, 0.0);
  EXPECT_EQ(this->scene.view->damage(), 0);
  EXPECT_TRUE(this->scene.view->shown());
  // Returning 0 for FL_FOCUS means FLTK does not give the view keyboard focus.
  EXPECT_NE(Fl::focus(), this->scene.view);
}

INSTANTIATE_TEST_SUITE_P(Fl_vtk_WindowTest, OtherEventTest,
  ::testing::Values(FL_ENTER, FL_LEAVE, FL_MOVE, FL_FOCUS, FL_UNFOCUS, FL_SHORTCUT, FL_SHOW,
    FL_HIDE, FL_KEYUP, FL_MOUSEWHEEL, FL_DEACTIVATE, FL_ACTIVATE),
  [](const ::testing::TestParamInfo<int>& info) { return std::string(fl_eventnames[info.param]); });

struct RateCase
{
  // This is the name of the generated test.
  const char* name;
  // This is the rate handed to both setters.
  float rate;
  // This is the value each setter must return and store: at least the 0.0001 floor.
  float stored;
};

class UpdateRateTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(UpdateRateTest, NeverFallsBelowTheFloor)
{
  const RateCase& c = GetParam();
  Fl_vtk_Window view(0, 0, 50, 50, nullptr);
  // Each setter returns the value it stored. A NaN is stored as the floor, so the exact
  // comparisons never meet a NaN.
  EXPECT_EQ(view.SetDesiredUpdateRate(c.rate), c.stored);
  EXPECT_EQ(view.GetDesiredUpdateRate(), c.stored);
  EXPECT_EQ(view.SetStillUpdateRate(c.rate), c.stored);
  EXPECT_EQ(view.GetStillUpdateRate(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Fl_vtk_WindowTest, UpdateRateTest,
  ::testing::Values(RateCase{ "Zero", 0.0f, 0.0001f }, RateCase{ "Negative", -3.0f, 0.0001f },
    RateCase{ "BelowTheFloor", 0.00005f, 0.0001f }, RateCase{ "TheFloor", 0.0001f, 0.0001f },
    RateCase{ "Interactive", 15.0f, 15.0f }, RateCase{ "Fast", 1000.0f, 1000.0f },
    RateCase{ "NotANumber", std::numeric_limits<float>::quiet_NaN(), 0.0001f }),
  [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(ViewTest, DrawLightsBothFacesAndTestsDepth)
{
  // The GL calls must run on the view's own context.
  this->scene.view->make_current();
  // Both settings are turned off first so the checks below show that a draw turned them on again.
  glDisable(GL_DEPTH_TEST);
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  this->scene.view->redraw();
  ASSERT_TRUE(this->scene.waitForRenders());
  this->scene.view->make_current();
  GLint twoSide = 0;
  glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &twoSide);
  EXPECT_EQ(twoSide, 1);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
}

TEST_F(ViewTest, PointOperationsRenderAndThenSetThePointState)
{
  int renders = this->scene.renders;
  this->scene.view->SetPointSize(4.0f);
  // A point operation renders once and then sets the GL state. The glGet calls below read the
  // context that render left current.
  EXPECT_EQ(this->scene.renders, renders + 1);
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(size, 4.0f);

  this->scene.view->PointSmoothingOn();
  EXPECT_EQ(glIsEnabled(GL_POINT_SMOOTH), GL_TRUE);
  this->scene.view->PointSmoothingOff();
  EXPECT_EQ(glIsEnabled(GL_POINT_SMOOTH), GL_FALSE);
  // Each of the three operations rendered exactly once.
  EXPECT_EQ(this->scene.renders, renders + 3);
}

TEST(Fl_vtk_WindowTest, PointOperationsOnAHiddenViewDoNothing)
{
  ConeScene scene;
  scene.view->SetPointSize(3.0f);
  scene.view->PointSmoothingOn();
  scene.view->PointSmoothingOff();
  // On a view that is not shown, none of the point operations renders.
  EXPECT_EQ(scene.renders, 0);
}

TEST(Fl_vtk_WindowTest, RotateTurnsByTwiceTheMotionInRadians)
{
  vtkNew<vtkCamera> camera, expected;
  camera->SetPosition(0, 0, 10);
  expected->DeepCopy(camera);
  Fl_vtk_Window view(0, 0, 50, 50, nullptr);
  // A ΔX of 2.0 (the whole width of the view) turns the azimuth by −2 × 2 = −4 radians, about
  // −229.2°.
  view.Rotate(camera, 2.0f, 0.0f, 0.0f);
  // A drag across the whole width: -4 radians of azimuth.
  expected->Azimuth(-4.0 * 180.0 / kPi);
  expected->OrthogonalizeViewUp();
  expectSameCamera(camera, expected, 1e-5);
}
