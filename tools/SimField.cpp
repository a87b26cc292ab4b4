#include "SimField.h"

#include <vtkCellArray.h>
#include <vtkContourFilter.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <cmath>

namespace surfsim {

namespace {

struct Blob {
  double amplitude;
  double radius;                 // of the orbit around the centre
  double speedX, speedY, speedZ;  // angular speeds per step
  double phase;
};

// Three blobs on Lissajous orbits of different speeds, so they meet, merge and part again.
const Blob kBlobs[] = {
    {1.0, 0.45, 0.11, 0.07, 0.05, 0.0},
    {0.9, 0.50, 0.06, 0.13, 0.09, 2.1},
    {0.8, 0.40, 0.08, 0.05, 0.12, 4.2},
};
constexpr double kBlobWidth = 0.32;

}  // namespace

BlobField::BlobField(int gridSize) : size(std::max(gridSize, 2)), grid(vtkSmartPointer<vtkImageData>::New()) {
  grid->SetDimensions(size, size, size);
  grid->SetOrigin(-1.0, -1.0, -1.0);
  const double spacing = 2.0 / (size - 1);
  grid->SetSpacing(spacing, spacing, spacing);
  grid->AllocateScalars(VTK_FLOAT, 1);
  update(0);
}

void BlobField::update(long step) {
  double centres[3][3];
  for (int b = 0; b < 3; ++b) {
    const Blob& blob = kBlobs[b];
    centres[b][0] = blob.radius * std::sin(blob.speedX * step + blob.phase);
    centres[b][1] = blob.radius * std::cos(blob.speedY * step + blob.phase);
    centres[b][2] = blob.radius * std::sin(blob.speedZ * step + 2.0 * blob.phase);
  }
  const double spacing = 2.0 / (size - 1);
  const double falloff = 1.0 / (2.0 * kBlobWidth * kBlobWidth);
  float* values = static_cast<float*>(grid->GetScalarPointer());
  for (int k = 0; k < size; ++k) {
    const double z = -1.0 + k * spacing;
    for (int j = 0; j < size; ++j) {
      const double y = -1.0 + j * spacing;
      for (int i = 0; i < size; ++i) {
        const double x = -1.0 + i * spacing;
        double sum = 0.0;
        for (int b = 0; b < 3; ++b) {
          const double dx = x - centres[b][0], dy = y - centres[b][1], dz = z - centres[b][2];
          sum += kBlobs[b].amplitude * std::exp(-(dx * dx + dy * dy + dz * dz) * falloff);
        }
        *values++ = static_cast<float>(sum);
      }
    }
  }
  // The values were written behind VTK's back; without this the range and the contour
  // filter would keep what they computed for the previous step.
  grid->GetPointData()->GetScalars()->Modified();
  grid->Modified();
}

void BlobField::range(double& minimum, double& maximum) const {
  double r[2];
  grid->GetScalarRange(r);
  minimum = r[0];
  maximum = r[1];
}

Surface extractIsoSurface(vtkImageData* image, double isovalue) {
  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(image);
  contour->SetValue(0, isovalue);
  contour->ComputeNormalsOff();
  contour->ComputeGradientsOff();
  contour->ComputeScalarsOff();
  contour->GenerateTrianglesOn();
  // The viewer reads three indices per cell, so anything else the contour makes is split.
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputConnection(contour->GetOutputPort());
  triangles->PassVertsOff();
  triangles->PassLinesOff();
  triangles->Update();

  vtkPolyData* output = triangles->GetOutput();
  Surface surface;
  const vtkIdType pointCount = output->GetNumberOfPoints();
  surface.points.reserve(static_cast<size_t>(pointCount) * 3);
  for (vtkIdType p = 0; p < pointCount; ++p) {
    double xyz[3];
    output->GetPoint(p, xyz);
    for (double c : xyz) surface.points.push_back(static_cast<float>(c));
  }
  vtkCellArray* polys = output->GetPolys();
  surface.triangles.reserve(static_cast<size_t>(polys->GetNumberOfCells()) * 3);
  vtkIdType cellSize = 0;
  const vtkIdType* ids = nullptr;
  for (polys->InitTraversal(); polys->GetNextCell(cellSize, ids);) {
    if (cellSize != 3) continue;
    // Guards the viewer, which trusts every index it is given.
    if (std::any_of(ids, ids + 3, [&](vtkIdType id) { return id < 0 || id >= pointCount; })) continue;
    for (int c = 0; c < 3; ++c) surface.triangles.push_back(static_cast<int32_t>(ids[c]));
  }
  return surface;
}

}  // namespace surfsim
