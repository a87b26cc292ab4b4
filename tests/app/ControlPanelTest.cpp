#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkProperty.h>

#include <string>

#include "ControlPanel.h"
#include "Fl_vtk_Window.h"
#include "ViewerFixture.h"
#include "ViewerState.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Value_Slider.H>
#include <FL/Fl_Window.H>

namespace viewertest {
namespace {

using ControlPanel = ViewerTest;

struct SliderCase {
  Fl_Value_Slider** slider;
  const char* label;
  int x;
  double initial;
};

TEST_F(ControlPanel, LayoutOfThePanel) {
  EXPECT_EQ(panel->w(), 509);
  EXPECT_EQ(panel->h(), 325);
  EXPECT_EQ(panelBox->x(), 315);
  EXPECT_EQ(panelBox->y(), 5);
  EXPECT_EQ(panelBox->w(), 190);
  EXPECT_EQ(panelBox->h(), 315);
  EXPECT_EQ(panelBox->box(), FL_ENGRAVED_BOX);
  EXPECT_EQ(panelBox->labeltype(), FL_NO_LABEL);

  Fl_vtk_Window* view = viewerState.view;
  EXPECT_EQ(view->parent(), panel);
  EXPECT_EQ(view->x(), 5);
  EXPECT_EQ(view->y(), 5);
  EXPECT_EQ(view->w(), 300);
  EXPECT_EQ(view->h(), 300);
  EXPECT_EQ(panel->resizable(), view);
  EXPECT_TRUE(view->shown());
}

TEST_F(ControlPanel, SixVerticalSlidersFromOneAtTheTopToZero) {
  const SliderCase sliders[] = {{&redSlider, "R", 355, 1.0},   {&greenSlider, "G", 385, 1.0},
                                {&blueSlider, "B", 415, 1.0},  {&opacitySlider, "A", 445, 1.0},
                                {&specularSlider, "S", 475, 0.0}};
  for (const SliderCase& c : sliders) {
    SCOPED_TRACE(c.label);
    Fl_Value_Slider* s = *c.slider;
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->label(), c.label);
    EXPECT_EQ(s->x(), c.x);
    EXPECT_EQ(s->y(), 40);
    EXPECT_EQ(s->w(), 25);
    EXPECT_EQ(s->h(), 275);
    EXPECT_DOUBLE_EQ(s->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(s->maximum(), 0.0);
    EXPECT_DOUBLE_EQ(s->step(), 0.01);
    EXPECT_EQ(s->align(), FL_ALIGN_TOP);
    EXPECT_EQ(s->labeltype(), FL_ENGRAVED_LABEL);
    EXPECT_EQ(s->when(), FL_WHEN_CHANGED);
    EXPECT_EQ(s->parent(), panel);
  }
  EXPECT_STREQ(isoSlider->label(), "val");
  EXPECT_EQ(isoSlider->x(), 325);
  EXPECT_EQ(isoSlider->when(), FL_WHEN_RELEASE);
}

TEST_F(ControlPanel, PropertySlidersChangeTheSurfaceAndSendNothing) {
  vtkProperty* property = viewerState.actor->GetProperty();
  property->SetColor(1, 1, 1);
  property->SetOpacity(1);
  property->SetSpecular(0);

  redSlider->value(0.5);
  redSlider->do_callback();
  double color[3];
  property->GetColor(color);
  EXPECT_DOUBLE_EQ(color[0], 0.5);
  EXPECT_DOUBLE_EQ(color[1], 1.0);
  EXPECT_DOUBLE_EQ(color[2], 1.0);

  greenSlider->value(0.25);
  greenSlider->do_callback();
  blueSlider->value(0.75);
  blueSlider->do_callback();
  property->GetColor(color);
  EXPECT_DOUBLE_EQ(color[0], 0.5);
  EXPECT_DOUBLE_EQ(color[1], 0.25);
  EXPECT_DOUBLE_EQ(color[2], 0.75);

  opacitySlider->value(0.3);
  opacitySlider->do_callback();
  EXPECT_FLOAT_EQ(static_cast<float>(property->GetOpacity()), 0.3f);
  specularSlider->value(0.6);
  specularSlider->do_callback();
  EXPECT_FLOAT_EQ(static_cast<float>(property->GetSpecular()), 0.6f);
  EXPECT_EQ(viewerState.commandCountdown, 0);
}

}  // namespace
}  // namespace viewertest
