// The simulation proper: a scalar field on a regular grid over the cube [-1, 1]^3, made of a few
// Gaussian blobs that orbit the centre, and the extraction of its iso-surface as triangles.
// The field owns its vtkImageData; extraction copies the surface out of VTK.
#pragma once

#include "SimProtocol.h"

#include <vtkImageData.h>
#include <vtkSmartPointer.h>

namespace surfsim {

class BlobField {
public:
  // gridSize points along each axis (at least 2).
  explicit BlobField(int gridSize);

  // Fills the grid with the field at time step `step`; the same step always gives the same values.
  void update(long step);

  vtkImageData* image() const { return grid; }
  // The smallest and largest value on the grid since the last update.
  void range(double& minimum, double& maximum) const;

private:
  int size;
  vtkSmartPointer<vtkImageData> grid;
};

// The iso-surface of the image's point scalars at `isovalue`, as triangles only. Every index in
// `triangles` lies in 0 .. pointCount() - 1. An isovalue outside the data gives an empty surface.
Surface extractIsoSurface(vtkImageData* image, double isovalue);

}  // namespace surfsim
