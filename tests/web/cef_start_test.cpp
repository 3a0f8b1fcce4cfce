// The engine's start-up and loop timer, in order, in a process of their own: the periods, one
// start only, the diagnostics on standard output, and a tick that runs no nested loop.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "testing/gui/pump.h"
#include "testing/stdout_capture.h"
#include "ui/web/cef.h"
#include "ui/web/cef_view.h"

namespace {

using testing_support::pump_until;

TEST(CefStart, StartsOnceKeepsItsTwoPeriodsAndReportsTheContext) {
  testing_support::stdout_capture output;
  wxCef* engine = wxCef::Get();
  EXPECT_EQ(engine, wxCef::Get());
  char program[] = "tavrenholt";
  char* argv[] = {program, nullptr};
  EXPECT_EQ(engine->StartProcesses(1, argv), -1);

  // Before Init there is no timer to switch.
  engine->EnableLowPower();
  engine->DisableLowPower();
  EXPECT_EQ(engine->loop_timer(), nullptr);

  engine->Init();
  ASSERT_NE(engine->loop_timer(), nullptr);
  EXPECT_TRUE(engine->loop_timer()->IsRunning());
  EXPECT_EQ(engine->loop_timer()->GetInterval(), wxCef::kNormalPeriodMs);
  EXPECT_TRUE(engine->IsAvailable());
  EXPECT_EQ(output.text(), "");  // Init itself prints nothing

  engine->EnableLowPower();
  EXPECT_EQ(engine->loop_timer()->GetInterval(), wxCef::kLowPowerPeriodMs);
  EXPECT_TRUE(engine->loop_timer()->IsRunning());
  // The first view readies the engine's context; a second start, through a second view or
  // directly, changes nothing.
  const wxCefLoopTimer* timer = engine->loop_timer();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "start");
  new wxCefView(frame, "about:blank", wxID_ANY);
  ASSERT_TRUE(pump_until([&] { return output.count("On context initialized") == 1; }));
  new wxCefView(frame, "about:blank", wxID_ANY);
  engine->Init();
  EXPECT_EQ(engine->loop_timer(), timer);
  EXPECT_EQ(engine->loop_timer()->GetInterval(), wxCef::kLowPowerPeriodMs);
  engine->DisableLowPower();
  EXPECT_EQ(engine->loop_timer()->GetInterval(), wxCef::kNormalPeriodMs);

  // A tick hands nothing to a nested loop: work queued before it is still waiting after it.
  bool ran = false;
  wxTheApp->CallAfter([&ran] { ran = true; });
  const_cast<wxCefLoopTimer*>(timer)->Notify();
  EXPECT_FALSE(ran);
  testing_support::pump_pending();
  EXPECT_TRUE(ran);

  frame->Destroy();
  testing_support::pump_pending();
  EXPECT_EQ(output.count("On context initialized"), 1);
  EXPECT_EQ(output.count("CEF FAILED TO START"), 0);
}

}  // namespace
