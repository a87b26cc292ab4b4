// The simulation's field and the iso-surface that VTK's contour filter extracts from it.
#include "SimField.h"

#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>

#include <cmath>
#include <set>
#include <utility>

using namespace surfsim;

namespace {

// Distance from the centre on a 21^3 grid over [-1, 1]^3: its iso-surfaces are spheres.
vtkSmartPointer<vtkImageData> distanceField() {
  // Points advance x fastest, then y, then z, the order VTK stores image scalars in. Index i maps
  // to -1 + 0.1 i, so i = 20 reaches 1, and the values run from 0 at the centre to about 1.732 at
  // the corners.
  auto image = vtkSmartPointer<vtkImageData>::New();
  image->SetDimensions(21, 21, 21);
  image->SetOrigin(-1, -1, -1);
  image->SetSpacing(0.1, 0.1, 0.1);
  image->AllocateScalars(VTK_FLOAT, 1);
  float* v = static_cast<float*>(image->GetScalarPointer());
  for (int k = 0; k < 21; ++k)
    for (int j = 0; j < 21; ++j)
      for (int i = 0; i < 21; ++i) {
        double x = -1 + 0.1 * i, y = -1 + 0.1 * j, z = -1 + 0.1 * k;
        *v++ = static_cast<float>(std::sqrt(x * x + y * y + z * z));
      }
  return image;
}

// Points and triangles are flat arrays of xyz triples and index triples. A failed ASSERT here
// leaves only this helper, and the calling test goes on with its own checks.
void expectIndicesInRange(const Surface& surface) {
  ASSERT_EQ(surface.points.size() % 3, 0u);
  ASSERT_EQ(surface.triangles.size() % 3, 0u);
  const int32_t points = static_cast<int32_t>(surface.pointCount());
  for (int32_t index : surface.triangles) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, points);
  }
}

}  // namespace

TEST(IsoSurface, SphereOfADistanceFieldIsAClosedTriangleMesh) {
  auto image = distanceField();
  Surface surface = extractIsoSurface(image, 0.5);
  ASSERT_GT(surface.triangleCount(), 100u);
  expectIndicesInRange(surface);
  for (size_t p = 0; p < surface.pointCount(); ++p) {
    const float* xyz = &surface.points[3 * p];
    double r = std::sqrt(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2]);
    // Linear interpolation along grid edges stays within a fraction of the spacing.
    EXPECT_NEAR(r, 0.5, 0.03) << "point " << p;
  }
  // A sphere: every edge shared by exactly two triangles, and V - E + F = 2.
  std::multiset<std::pair<int32_t, int32_t>> edges;
  // Each edge is stored with its smaller index first, so the two triangles that share it, listing
  // it in opposite directions, give the same pair.
  for (size_t t = 0; t < surface.triangleCount(); ++t) {
    const int32_t* tri = &surface.triangles[3 * t];
    for (int e = 0; e < 3; ++e) {
      int32_t a = tri[e], b = tri[(e + 1) % 3];
      edges.insert({std::min(a, b), std::max(a, b)});
    }
  }
  std::set<std::pair<int32_t, int32_t>> unique(edges.begin(), edges.end());
  // A count of one would mean a hole in the surface; a count above two would mean an edge shared
  // by more than two faces.
  for (const auto& edge : unique) EXPECT_EQ(edges.count(edge), 2u);
  // A closed surface without handles has V - E + F = 2; a torus would give 0.
  long euler = static_cast<long>(surface.pointCount()) - static_cast<long>(unique.size()) +
               static_cast<long>(surface.triangleCount());
  EXPECT_EQ(euler, 2);
}

TEST(IsoSurface, IsovalueOutsideTheDataGivesAnEmptySurface) {
  auto image = distanceField();
  // The field's values run from 0 to about 1.732, so -0.5 lies below all of them and 2.0 above
  // them all. No grid cell is crossed, and the surface is empty.
  for (double iso : {-0.5, 2.0}) {
    Surface surface = extractIsoSurface(image, iso);
    EXPECT_EQ(surface.pointCount(), 0u) << iso;
    EXPECT_EQ(surface.triangleCount(), 0u) << iso;
  }
}

TEST(BlobField, SameStepGivesSameValuesAndTimeMovesThem) {
  // Two separately built fields at step 7 are compared bit for bit; step 20 must then change at
  // least one value.
  BlobField a(16), b(16);
  a.update(7);
  b.update(7);
  const vtkIdType n = a.image()->GetNumberOfPoints();
  ASSERT_EQ(n, 16 * 16 * 16);
  auto* av = static_cast<float*>(a.image()->GetScalarPointer());
  auto* bv = static_cast<float*>(b.image()->GetScalarPointer());
  EXPECT_TRUE(std::equal(av, av + n, bv));
  b.update(20);
  EXPECT_FALSE(std::equal(av, av + n, bv));
}

TEST(BlobField, RangeFollowsTheUpdatedValues) {
  BlobField field(24);
  double low = 0, high = 0;
  field.range(low, high);
  EXPECT_GE(low, 0.0);
  EXPECT_GT(high, 0.8);
  EXPECT_LE(high, 2.7);  // never above the sum of the blobs' amplitudes
  // Every value lies inside the reported range, also after the field moved.
  field.update(33);
  field.range(low, high);
  auto* v = static_cast<float*>(field.image()->GetScalarPointer());
  float seenLow = *std::min_element(v, v + field.image()->GetNumberOfPoints());
  float seenHigh = *std::max_element(v, v + field.image()->GetNumberOfPoints());
  // Compared as floats because the scalars are stored as float while range() reports doubles.
  EXPECT_FLOAT_EQ(static_cast<float>(low), seenLow);
  EXPECT_FLOAT_EQ(static_cast<float>(high), seenHigh);
}

TEST(BlobField, ContourHasTrianglesWithIndicesInRangeAtEveryStep) {
  BlobField field(20);
  // Steps 0, 5 and 50 are contoured at 0.5 with the same field object, whose image each update
  // rewrites.
  for (long step : {0L, 5L, 50L}) {
    field.update(step);
    Surface surface = extractIsoSurface(field.image(), 0.5);
    EXPECT_GT(surface.triangleCount(), 0u) << "step " << step;
    expectIndicesInRange(surface);
  }
}
