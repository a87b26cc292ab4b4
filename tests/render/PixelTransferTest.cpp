// vtkFlRenderWindow's pixel and depth-buffer transfer with the shown view's buffers: round
// trips, the rectangle's corners, and the GL state each operation leaves behind.
// GoogleTest before any X11 header (VTK's X render window includes Xlib): Xlib's macros
// (None, Bool) break it.
#include <gtest/gtest.h>

#include "RenderScene.h"

#include <vtkFloatArray.h>
#include <vtkUnsignedCharArray.h>

#include <FL/Fl.H>
#include <GL/gl.h>


#include <climits>
#include <vector>

namespace
{

// Reads one integer of GL state from whatever context is current, so the tests call it only after
// SetUp has made the view's context current.
GLint glInt(GLenum name)
{
  GLint v = 0;
  glGetIntegerv(name, &v);
  return v;
}

// Builds a byte pattern in which byte i is (i * 37 + seed * 11 + 5) mod 256. Neighbouring bytes
// differ by 37, so a shifted, padded or swapped row changes the compared bytes. For example, seed
// 3 gives 38, 75 and 112 for the first three bytes.
std::vector<unsigned char> pattern(size_t n, int seed)
{
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i)
  {
    bytes[i] = static_cast<unsigned char>((i * 37 + seed * 11 + 5) & 0xff);
  }
  return bytes;
}

// Shows the cone scene and makes the view's GL context current. The render window's transfers and
// the tests' raw GL queries then act on the same context. A fatal failure in SetUp skips the test
// body.
class PixelTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(this->scene.show());
    this->scene.view->make_current();
    this->rw = this->scene.renderWindow;
  }

  ConeScene scene;
  // Points at the scene's render window and is filled in by SetUp, so it is null until SetUp runs.
  RenderWindowProbe* rw = nullptr;
};

} // namespace

// Gives the two corners of an inclusive rectangle, in any order. Front selects the front buffer
// when non-zero and the back buffer when zero.
struct RectCase
{
  const char* name;
  int x1, y1, x2, y2;
  int front;
};

class RectRoundTripTest
  : public PixelTest
  , public ::testing::WithParamInterface<RectCase>
{
};

TEST_P(RectRoundTripTest, BytesComeBackUnchanged)
{
  const RectCase& c = GetParam();
  // Corners are inclusive, so each side is the absolute difference plus one. BackMixedCorners
  // (40,12)-(31,30) gives 10 x 19 pixels, which is 570 bytes.
  int width = std::abs(c.x2 - c.x1) + 1, height = std::abs(c.y2 - c.y1) + 1;
  // Seeding with x1 gives each case different bytes, so a stale rectangle from another case cannot
  // pass.
  std::vector<unsigned char> bytes = pattern(static_cast<size_t>(width * height * 3), c.x1);

  ASSERT_EQ(this->rw->SetPixelData(c.x1, c.y1, c.x2, c.y2, bytes.data(), c.front), 1);
  // The setter is expected to leave the buffer it was told to use selected as GL's draw buffer.
  EXPECT_EQ(glInt(GL_DRAW_BUFFER), c.front ? GL_FRONT : GL_BACK);
  // The corners in the other order name the same rectangle.
  unsigned char* back = this->rw->GetPixelData(c.x2, c.y2, c.x1, c.y1, c.front);
  ASSERT_NE(back, nullptr);
  // Likewise, the getter leaves its chosen buffer as the read buffer.
  EXPECT_EQ(glInt(GL_READ_BUFFER), c.front ? GL_FRONT : GL_BACK);
  // Only bytes.size() values are compared, which is the whole rectangle at three bytes a pixel.
  EXPECT_EQ(std::vector<unsigned char>(back, back + bytes.size()), bytes);
  delete[] back;
}

// The cases cover both corner orders, mixed corners, one pixel, the origin and a non-zero front
// flag other than 1. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(PixelTransferTest, RectRoundTripTest,
  ::testing::Values(RectCase{ "BackLowerLeftFirst", 10, 20, 14, 22, 0 },
    RectCase{ "BackUpperRightFirst", 14, 22, 10, 20, 0 },
    RectCase{ "BackMixedCorners", 40, 12, 31, 30, 0 },
    RectCase{ "BackOnePixel", 7, 9, 7, 9, 0 },
    RectCase{ "BackOriginCorner", 0, 0, 5, 3, 0 },
    RectCase{ "FrontLowerLeftFirst", 100, 120, 111, 125, 1 },
    RectCase{ "FrontAnyNonZeroFlag", 60, 60, 52, 70, 7 }),
  [](const ::testing::TestParamInfo<RectCase>& info) { return std::string(info.param.name); });

TEST_F(PixelTest, RowsFollowEachOtherWithoutGaps)
{
  // 3 x 2 pixels: two rows of 9 bytes; GL's default alignment of 4 would pad each to 12.
  std::vector<unsigned char> bytes = pattern(18, 3);
  ASSERT_EQ(this->rw->SetPixelData(20, 30, 22, 31, bytes.data(), 0), 1);
  // Alignment 4 is set on purpose, so the getter must set packing to 1 itself for the 9-byte rows
  // to come back contiguous.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  unsigned char* back = this->rw->GetPixelData(20, 30, 22, 31, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(glInt(GL_PACK_ALIGNMENT), 1);
  EXPECT_EQ(std::vector<unsigned char>(back, back + 18), bytes);
  delete[] back;

  // Row by row, through GL directly: the second row starts at byte 9.
  unsigned char row[9];
  // Rows run bottom up from y1 = 30, so y = 31 is the second row. A single row has no padding, so
  // 9 bytes fill the buffer.
  glReadPixels(20, 31, 3, 1, GL_RGB, GL_UNSIGNED_BYTE, row);
  EXPECT_EQ(std::vector<unsigned char>(row, row + 9),
    std::vector<unsigned char>(bytes.begin() + 9, bytes.end()));
}

// The rectangle (53,40)-(50,42) is 4 x 3 pixels, read back with the corners given in the other
// order.
TEST_F(PixelTest, RgbaFloatsComeBackUnchanged)
{
  // Values an 8-bit channel holds exactly; alpha 1, which a buffer without alpha also reads.
  const int n = 4 * 3;
  std::vector<float> values(n * 4);
  for (int i = 0; i < n; ++i)
  {
    // Each colour value is k / 255, so storing it in an 8-bit channel and reading it back
    // reproduces the float to within 1e-6.
    values[i * 4 + 0] = static_cast<float>((i * 20) % 256) / 255.0f;
    values[i * 4 + 1] = static_cast<float>((i * 50 + 7) % 256) / 255.0f;
    values[i * 4 + 2] = static_cast<float>((255 - i * 9) % 256) / 255.0f;
    values[i * 4 + 3] = 1.0f;
  }
  // The last argument is the blend flag, as the BlendStateTest cases use it. Zero is the case
  // BlendStateTest expects to leave GL_BLEND on.
  ASSERT_EQ(this->rw->SetRGBAPixelData(53, 40, 50, 42, values.data(), 0, 0), 1);
  float* back = this->rw->GetRGBAPixelData(50, 42, 53, 40, 0);
  ASSERT_NE(back, nullptr);
  for (int i = 0; i < n * 4; ++i)
  {
    EXPECT_NEAR(back[i], values[i], 1e-6) << "value " << i;
  }
  delete[] back;
}

TEST_F(PixelTest, DepthComesBackUnchanged)
{
  // Six depths fill the 3 x 2 rectangle (4,260)-(6,261) row by row from the bottom. All are binary
  // fractions that a depth buffer keeps within 1e-6.
  std::vector<float> depth = { 0.25f, 0.5f, 0.75f, 0.125f, 0.375f, 0.625f };
  // Depth pixels are written only while the depth mask allows writes, so the setter would
  // otherwise change nothing.
  glDepthMask(GL_TRUE);
  ASSERT_EQ(this->rw->SetZbufferData(4, 260, 6, 261, depth.data()), 1);
  float* back = this->rw->GetZbufferData(6, 261, 4, 260);
  ASSERT_NE(back, nullptr);
  for (size_t i = 0; i < depth.size(); ++i)
  {
    EXPECT_NEAR(back[i], depth[i], 1e-6) << "value " << i;
  }
  delete[] back;

  float one = -1;
  // The form with an output pointer writes the single value and returns 1. Pixel (5,260) is the
  // second value of the bottom row, 0.5.
  ASSERT_EQ(this->rw->GetZbufferData(5, 260, 5, 260, &one), 1);
  EXPECT_NEAR(one, 0.5f, 1e-6);
  // Pixel (6,261) is the last value of the second row, index 5, which is 0.625.
  EXPECT_NEAR(this->rw->GetZbufferDataAtPoint(6, 261), 0.625f, 1e-6);
}

// The rectangle (70,70)-(72,71) is 3 x 2 pixels: 6 RGB tuples, 18 bytes.
TEST_F(PixelTest, ArrayFormsMoveTheSamePixels)
{
  vtkNew<vtkUnsignedCharArray> in;
  in->SetNumberOfComponents(3);
  in->SetNumberOfTuples(6);
  for (int i = 0; i < 18; ++i)
  {
    // The values run from 200 down to 81, all distinct, so a reordered byte fails the comparison.
    in->SetValue(i, static_cast<unsigned char>(200 - i * 7));
  }
  ASSERT_EQ(this->rw->SetPixelData(70, 70, 72, 71, in, 0), 1);
  vtkNew<vtkUnsignedCharArray> out;
  ASSERT_EQ(this->rw->GetPixelData(70, 70, 72, 71, 0, out), 1);
  ASSERT_EQ(out->GetNumberOfValues(), 18);
  for (int i = 0; i < 18; ++i)
  {
    EXPECT_EQ(out->GetValue(i), in->GetValue(i));
  }

  // An array too short for the rectangle is refused rather than read past its end.
  EXPECT_EQ(this->rw->SetPixelData(70, 70, 79, 79, in, 0), 0);

  vtkNew<vtkFloatArray> rgba;
  ASSERT_EQ(this->rw->GetRGBAPixelData(70, 70, 72, 71, 0, rgba), 1);
  EXPECT_EQ(rgba->GetNumberOfComponents(), 4);
  // A pixel written as bytes reads back as floats equal to the byte divided by 255.
  EXPECT_NEAR(rgba->GetValue(0), in->GetValue(0) / 255.0f, 1e-6);
  vtkNew<vtkFloatArray> depth;
  ASSERT_EQ(this->rw->GetZbufferData(70, 70, 72, 71, depth), 1);
  // The depth array holds one value for each of the 6 pixels.
  EXPECT_EQ(depth->GetNumberOfValues(), 6);
}

TEST_F(PixelTest, SetPixelDataLeavesBlendingOnAndTheMatricesAsTheyWere)
{
  // Loads recognisable model-view and projection matrices, so any change a setter leaves behind
  // shows in the comparison.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(1, 2, 3);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-2, 2, -3, 3, -4, 4);
  glMatrixMode(GL_MODELVIEW);
  GLfloat modelview[16], projection[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  glGetFloatv(GL_PROJECTION_MATRIX, projection);

  std::vector<unsigned char> rgb = pattern(12, 1);
  std::vector<float> rgba(16, 0.5f);
  std::vector<float> depth(4, 0.5f);
  struct Setter
  {
    const char* name;
    std::function<void()> call;
  };
  std::vector<Setter> setters = {
    { "SetPixelData", [&] { this->rw->SetPixelData(1, 1, 2, 2, rgb.data(), 0); } },
    { "SetRGBAPixelData", [&] { this->rw->SetRGBAPixelData(1, 1, 2, 2, rgba.data(), 0, 0); } },
    { "SetZbufferData", [&] { this->rw->SetZbufferData(1, 1, 2, 2, depth.data()); } },
  };
  // Each setter is entered in model-view mode. It is expected to leave projection mode current
  // while both matrices keep the values loaded above.
  for (const Setter& s : setters)
  {
    glMatrixMode(GL_MODELVIEW);
    s.call();
    EXPECT_EQ(glInt(GL_MATRIX_MODE), GL_PROJECTION) << s.name;
    GLfloat m[16], p[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (int i = 0; i < 16; ++i)
    {
      EXPECT_EQ(m[i], modelview[i]) << s.name << " model-view " << i;
      EXPECT_EQ(p[i], projection[i]) << s.name << " projection " << i;
    }
  }
}

struct BlendCase
{
  const char* name;
  bool blendBefore;
  bool blendAfter;
  // The call is a plain function pointer, so the lambdas cannot capture. Their input arrays
  // therefore sit at namespace scope below.
  void (*call)(vtkFlRenderWindow* rw);
};

class BlendStateTest
  : public PixelTest
  , public ::testing::WithParamInterface<BlendCase>
{
};

TEST_P(BlendStateTest, IsLeftAsTheOperationSays)
{
  const BlendCase& c = GetParam();
  if (c.blendBefore)
  {
    glEnable(GL_BLEND);
  }
  else
  {
    glDisable(GL_BLEND);
  }
  c.call(this->rw);
  // glIsEnabled returns a GLboolean, so comparing it with GL_TRUE turns it into the bool that
  // blendAfter holds.
  EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blendAfter);
}

namespace
{
// The arrays are sized for the 2 x 2 rectangle (3,3)-(4,4): 12 RGB bytes, 16 RGBA floats and 4
// depths.
unsigned char rgbBytes[12] = { 0 };
float rgbaFloats[16] = { 0 };
float depthFloats[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
} // namespace

INSTANTIATE_TEST_SUITE_P(PixelTransferTest, BlendStateTest,
  ::testing::Values(
    BlendCase{ "SetPixelDataTurnsItOn", false, true,
      [](vtkFlRenderWindow* rw) { rw->SetPixelData(3, 3, 4, 4, rgbBytes, 0); } },
    BlendCase{ "SetRGBAWithoutBlendTurnsItOn", false, true,
      [](vtkFlRenderWindow* rw) { rw->SetRGBAPixelData(3, 3, 4, 4, rgbaFloats, 0, 0); } },
    BlendCase{ "SetRGBAWithBlendKeepsItOff", false, false,
      [](vtkFlRenderWindow* rw) { rw->SetRGBAPixelData(3, 3, 4, 4, rgbaFloats, 0, 1); } },
    BlendCase{ "SetRGBAWithBlendKeepsItOn", true, true,
      [](vtkFlRenderWindow* rw) { rw->SetRGBAPixelData(3, 3, 4, 4, rgbaFloats, 0, 1); } },
    BlendCase{ "GetPixelDataKeepsItOff", false, false,
      [](vtkFlRenderWindow* rw) { delete[] rw->GetPixelData(3, 3, 4, 4, 0); } },
    BlendCase{ "GetRGBAKeepsItOff", false, false,
      [](vtkFlRenderWindow* rw) { delete[] rw->GetRGBAPixelData(3, 3, 4, 4, 0); } },
    BlendCase{ "SetZbufferKeepsItOff", false, false,
      [](vtkFlRenderWindow* rw) { rw->SetZbufferData(3, 3, 4, 4, depthFloats); } },
    BlendCase{ "GetZbufferKeepsItOff", false, false,
      [](vtkFlRenderWindow* rw) { delete[] rw->GetZbufferData(3, 3, 4, 4); } }),
  [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST_F(PixelTest, AlignmentIsSetOnlyByTheByteOperations)
{
  std::vector<unsigned char> rgb = pattern(12, 2);
  std::vector<float> rgba(16, 0.25f), depth(4, 0.5f);

  // Alignment 8 is a value neither float nor depth transfers would set. If it survives them, those
  // transfers are shown not to touch the alignment.
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
  delete[] this->rw->GetRGBAPixelData(1, 1, 2, 2, 0);
  this->rw->SetRGBAPixelData(1, 1, 2, 2, rgba.data(), 0, 0);
  delete[] this->rw->GetZbufferData(1, 1, 2, 2);
  this->rw->SetZbufferData(1, 1, 2, 2, depth.data());
  EXPECT_EQ(glInt(GL_PACK_ALIGNMENT), 8);
  EXPECT_EQ(glInt(GL_UNPACK_ALIGNMENT), 8);

  // Only the byte getter sets pack alignment to 1, leaving unpack alone. The byte setter then sets
  // unpack alignment to 1.
  delete[] this->rw->GetPixelData(1, 1, 2, 2, 0);
  EXPECT_EQ(glInt(GL_PACK_ALIGNMENT), 1);
  EXPECT_EQ(glInt(GL_UNPACK_ALIGNMENT), 8);
  this->rw->SetPixelData(1, 1, 2, 2, rgb.data(), 0);
  EXPECT_EQ(glInt(GL_UNPACK_ALIGNMENT), 1);
}

TEST_F(PixelTest, DepthOperationsChooseNoBuffer)
{
  std::vector<float> depth(4, 0.5f);
  // Front is selected for both reading and drawing before the depth transfers. If it is still
  // selected afterwards, they chose no buffer of their own.
  glReadBuffer(GL_FRONT);
  glDrawBuffer(GL_FRONT);
  delete[] this->rw->GetZbufferData(1, 1, 2, 2);
  this->rw->SetZbufferData(1, 1, 2, 2, depth.data());
  EXPECT_EQ(glInt(GL_READ_BUFFER), GL_FRONT);
  EXPECT_EQ(glInt(GL_DRAW_BUFFER), GL_FRONT);
  glDrawBuffer(GL_BACK);
  glReadBuffer(GL_BACK);
}

TEST_F(PixelTest, SetterRasterStartsAtTheLowerLeftCorner)
{
  std::vector<unsigned char> rgb = pattern(3, 4);
  // A one-pixel write at (0,0) must leave a valid raster position at the window origin.
  this->rw->SetPixelData(0, 0, 0, 0, rgb.data(), 0);
  GLfloat raster[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  EXPECT_EQ(glInt(GL_CURRENT_RASTER_POSITION_VALID), GL_TRUE);
  EXPECT_FLOAT_EQ(raster[0], 0.0f);
  EXPECT_FLOAT_EQ(raster[1], 0.0f);

  // At (120,80) the raster lands on the rectangle's lower-left corner in window pixels.
  this->rw->SetPixelData(120, 80, 120, 80, rgb.data(), 0);
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  EXPECT_FLOAT_EQ(raster[0], 120.0f);
  EXPECT_FLOAT_EQ(raster[1], 80.0f);
}

// The setters place the raster at x / width and y / height of the view. On a view wider than
// it is high, a rectangle away from the origin and from the diagonal shows a swapped or shared
// scale: the setter would write elsewhere, and the getter would read what was there before.
struct WideViewCase
{
  const char* name;
  // Writes a known rectangle with one setter, reads it back with the matching getter and
  // checks the values.
  void (*roundTrip)(vtkFlRenderWindow* rw, int x1, int y1, int x2, int y2);
};

class WideViewTest : public ::testing::TestWithParam<WideViewCase>
{
protected:
  // Makes the view 400 wide and 300 high, and the test body checks both sizes before any transfer.
  ConeScene scene{ true, 400, 300 };
};

TEST_P(WideViewTest, SetterWritesWhereItIsAimed)
{
  ASSERT_TRUE(this->scene.show());
  this->scene.view->make_current();
  ASSERT_EQ(this->scene.renderWindow->Size[0], 400);
  ASSERT_EQ(this->scene.renderWindow->Size[1], 300);
  // Right of the cone, below the middle: 2 rows of 4 pixels.
  GetParam().roundTrip(this->scene.renderWindow, 330, 80, 333, 81);
}

INSTANTIATE_TEST_SUITE_P(PixelTransferTest, WideViewTest,
  ::testing::Values(
    WideViewCase{ "SetPixelData",
      [](vtkFlRenderWindow* rw, int x1, int y1, int x2, int y2) {
        // The rectangle is 4 x 2 pixels, so the pattern is 8 pixels of 3 bytes.
        std::vector<unsigned char> bytes = pattern(8 * 3, 9);
        ASSERT_EQ(rw->SetPixelData(x1, y1, x2, y2, bytes.data(), 0), 1);
        unsigned char* back = rw->GetPixelData(x1, y1, x2, y2, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(back, back + bytes.size()), bytes);
        delete[] back;
      } },
    WideViewCase{ "SetRGBAPixelData",
      [](vtkFlRenderWindow* rw, int x1, int y1, int x2, int y2) {
        // Alpha stays 1, which any buffer reads back. The colour channels below get k / 255
        // values, kept exactly by 8-bit storage.
        std::vector<float> values(8 * 4, 1.0f);
        for (size_t i = 0; i < values.size(); ++i)
        {
          if (i % 4 != 3)
          {
            values[i] = static_cast<float>((i * 29 + 3) % 256) / 255.0f;
          }
        }
        ASSERT_EQ(rw->SetRGBAPixelData(x1, y1, x2, y2, values.data(), 0, 0), 1);
        float* back = rw->GetRGBAPixelData(x1, y1, x2, y2, 0);
        ASSERT_NE(back, nullptr);
        for (size_t i = 0; i < values.size(); ++i)
        {
          EXPECT_NEAR(back[i], values[i], 1e-6) << "value " << i;
        }
        delete[] back;
      } },
    WideViewCase{ "SetZbufferData",
      [](vtkFlRenderWindow* rw, int x1, int y1, int x2, int y2) {
        // Eight binary fractions, one for each pixel of the 4 x 2 rectangle.
        std::vector<float> depth = { 0.25f, 0.5f, 0.75f, 0.125f, 0.375f, 0.625f, 0.0625f, 0.875f };
        glDepthMask(GL_TRUE);
        ASSERT_EQ(rw->SetZbufferData(x1, y1, x2, y2, depth.data()), 1);
        float* back = rw->GetZbufferData(x1, y1, x2, y2);
        ASSERT_NE(back, nullptr);
        for (size_t i = 0; i < depth.size(); ++i)
        {
          EXPECT_NEAR(back[i], depth[i], 1e-6) << "value " << i;
        }
        delete[] back;
      } }),
  [](const ::testing::TestParamInfo<WideViewCase>& info) { return std::string(info.param.name); });

TEST_F(PixelTest, SetterLeftOfTheWindowDrawsNothing)
{
  // Takes a snapshot of the visible part, (0,10)-(3,12): 4 x 3 pixels, 36 bytes.
  unsigned char* before = this->rw->GetPixelData(0, 10, 3, 12, 0);
  std::vector<unsigned char> rgb = pattern(8 * 3 * 3, 5);
  // The raster would start at x = -4, outside the window. GL marks the raster position invalid and
  // draws nothing, so the visible pixels must stay as the snapshot shows.
  this->rw->SetPixelData(-4, 10, 3, 12, rgb.data(), 0);
  EXPECT_EQ(glInt(GL_CURRENT_RASTER_POSITION_VALID), GL_FALSE);
  unsigned char* after = this->rw->GetPixelData(0, 10, 3, 12, 0);
  EXPECT_EQ(std::vector<unsigned char>(after, after + 36),
    std::vector<unsigned char>(before, before + 36));
  delete[] before;
  delete[] after;
}

TEST_F(PixelTest, SetterWithoutAStoredSizeDrawsNothing)
{
  unsigned char* before = this->rw->GetPixelData(10, 10, 11, 11, 0);
  std::vector<unsigned char> rgb = pattern(12, 6);
  std::vector<float> rgba(16, 0.75f), depth(4, 0.1f);

  // With a zero width or height stored, each setter is expected to return 0 and write nothing.
  // Both sizes are restored to 300 before the pixels are read back.
  this->rw->Size[0] = 0;
  EXPECT_EQ(this->rw->SetPixelData(10, 10, 11, 11, rgb.data(), 0), 0);
  this->rw->Size[0] = 300;
  this->rw->Size[1] = 0;
  EXPECT_EQ(this->rw->SetRGBAPixelData(10, 10, 11, 11, rgba.data(), 0, 0), 0);
  EXPECT_EQ(this->rw->SetZbufferData(10, 10, 11, 11, depth.data()), 0);
  this->rw->Size[1] = 300;

  unsigned char* after = this->rw->GetPixelData(10, 10, 11, 11, 0);
  EXPECT_EQ(std::vector<unsigned char>(after, after + 12),
    std::vector<unsigned char>(before, before + 12));
  delete[] before;
  delete[] after;
}

// An oversized rectangle must yield null. For INT_MIN to INT_MAX, the width does not even fit in
// an int.
TEST_F(PixelTest, GetterOfAnOversizedRectangleReturnsNothing)
{
  EXPECT_EQ(this->rw->GetPixelData(0, 0, 100000, 100000, 0), nullptr);
  EXPECT_EQ(this->rw->GetRGBAPixelData(0, 0, 100000, 100000, 0), nullptr);
  EXPECT_EQ(this->rw->GetZbufferData(INT_MIN, INT_MIN, INT_MAX, INT_MAX), nullptr);
}

TEST_F(PixelTest, RenderedConeShowsInTheBackBuffer)
{
  this->rw->Render();
  // Single-pixel reads of the back buffer, where Render drew. The background channels 0.1, 0.2 and
  // 0.4 of 255 give 25.5, 51 and 102, hence 26, 51 and 102 within 1.
  unsigned char* centre = this->rw->GetPixelData(150, 150, 150, 150, 0);
  unsigned char* corner = this->rw->GetPixelData(2, 2, 2, 2, 0);
  // The corner shows the background (0.1, 0.2, 0.4), the centre the lit cone.
  EXPECT_NEAR(corner[0], 26, 1);
  EXPECT_NEAR(corner[1], 51, 1);
  EXPECT_NEAR(corner[2], 102, 1);
  EXPECT_NE(std::vector<unsigned char>(centre, centre + 3),
    std::vector<unsigned char>(corner, corner + 3));
  delete[] centre;
  delete[] corner;
}
