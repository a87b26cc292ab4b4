/*
 * Checks the viewer's control panel through the shared ViewerTest fixture: its layout, how its six
 * sliders are set up, their starting values, the isovalue slider as the start-up options set it,
 * and that the five property sliders change the actor's vtkProperty without sending a command. The
 * panel, its box and its sliders are globals shared by every test. The one test that builds a
 * second panel saves those globals in PanelGlobalsKept and puts them back, so later tests still
 * reach the fixture's shown panel.
 */
#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkProperty.h>

#include <memory>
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

// One slider to check. It holds the address of the global rather than its value, so the pointer is
// read only after the panel has been built.
struct SliderCase {
  Fl_Value_Slider** slider;
  const char* label;
  int x;
  double initial;
};

// The five sliders that change the surface's look; the isovalue slider is checked on its own.
const SliderCase propertySliders[] = {{&redSlider, "R", 355, 1.0},   {&greenSlider, "G", 385, 1.0},
                                      {&blueSlider, "B", 415, 1.0},  {&opacitySlider, "A", 445, 1.0},
                                      {&specularSlider, "S", 475, 0.0}};

// The view sits at 5,5, is 300 by 300 and takes every resize. The 190-wide engraved box to its
// right holds the sliders.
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

// FLTK draws a vertical slider's minimum at its top, so a minimum of 1 and a maximum of 0 put 1 at
// the top.
TEST_F(ControlPanel, SixVerticalSlidersFromOneAtTheTopToZero) {
  for (const SliderCase& c : propertySliders) {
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
  // The isovalue slider uses FL_WHEN_RELEASE, so its callback, which can send a command, runs once
  // per drag rather than on every change.
  EXPECT_STREQ(isoSlider->label(), "val");
  EXPECT_EQ(isoSlider->x(), 325);
  EXPECT_EQ(isoSlider->when(), FL_WHEN_RELEASE);
}

// Keeps the panel globals of the suite's panel and puts them back when it goes.
struct PanelGlobalsKept {
  // These copies are taken when the struct is built, before makeControlPanel rebinds the globals.
  Fl_Box* box = panelBox;
  Fl_Value_Slider* sliders[6] = {isoSlider, redSlider, greenSlider, blueSlider, opacitySlider,
                                 specularSlider};
  // Restores every global so the fixture's teardown and later tests work on the panel they own.
  ~PanelGlobalsKept() {
    panelBox = box;
    Fl_Value_Slider** globals[] = {&isoSlider,  &redSlider,     &greenSlider,
                                   &blueSlider, &opacitySlider, &specularSlider};
    for (int i = 0; i < 6; ++i) *globals[i] = sliders[i];
  }
};

// A panel of its own, built and not shown, so that no start-up step and no other test has moved
// a slider yet.
TEST_F(ControlPanel, SlidersStartAtOneAndSpecularAtZeroBeforeTheStartUpSetsTheIsovalue) {
  // Declared before fresh, so it is destroyed after it: the new panel is deleted first, then the
  // globals point back at the suite's panel.
  PanelGlobalsKept kept;
  std::unique_ptr<Fl_Window> fresh(makeControlPanel());
  // Proves makeControlPanel rebound the globals; otherwise the checks below would read the shown
  // panel's sliders.
  ASSERT_NE(isoSlider, kept.sliders[0]);
  EXPECT_EQ(isoSlider->parent(), fresh.get());
  EXPECT_DOUBLE_EQ(isoSlider->value(), 1.0);
  for (const SliderCase& c : propertySliders) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(*c.slider, nullptr);
    EXPECT_EQ((*c.slider)->parent(), fresh.get());
    EXPECT_DOUBLE_EQ((*c.slider)->value(), c.initial);
  }
}

// -r 2:5 -v 3: the larger end at the top, the value from -v, and a range that no data moves.
TEST_F(ControlPanel, StartUpSetsTheIsovalueSliderFromTheOptions) {
  // FixedRange records that the range came from the options. The slider's top is the larger end,
  // 5, and its bottom is 2.
  EXPECT_FLOAT_EQ(startUp.isoMin, 2.0f);
  EXPECT_FLOAT_EQ(startUp.isoMax, 5.0f);
  EXPECT_FLOAT_EQ(startUp.isoValue, 3.0f);
  EXPECT_EQ(startUp.rangeState, ViewerState::FixedRange);
  EXPECT_DOUBLE_EQ(startUp.top, 5.0);
  EXPECT_DOUBLE_EQ(startUp.bottom, 2.0);
  EXPECT_DOUBLE_EQ(startUp.value, 3.0);
}

TEST_F(ControlPanel, PropertySlidersChangeTheSurfaceAndSendNothing) {
  vtkProperty* property = viewerState.actor->GetProperty();
  // Sets a known start, so each check below depends only on its own slider.
  property->SetColor(1, 1, 1);
  property->SetOpacity(1);
  property->SetSpecular(0);

  redSlider->value(0.5);
  redSlider->do_callback();
  double color[3];
  property->GetColor(color);
  // Only the red channel moves; green and blue keep their 1.0.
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
  // The countdown stays 0, which shows no slider here sent a command; a release of the isovalue
  // slider sets it to 2.
  EXPECT_EQ(viewerState.commandCountdown, 0);
}

}  // namespace
}  // namespace viewertest
