// The recycling list: the pool's size, full and incremental placement with its rotation and
// offsets, what is re-bound when, scrolling by wheel, keys and the scroll bar, and lists far
// longer than a screen.
#include "ui/recycle_panel.h"

#include <gtest/gtest.h>
#include <wx/panel.h>

#include <climits>
#include <map>
#include <memory>
#include <vector>

#include "testing/gui/host_frame.h"
#include "testing/gui/input.h"
#include "testing/gui/pump.h"
#include "ui/scrollbar.h"

namespace {

// Counts what the list asks of it; each row window remembers the row it was last given.
class counting_model : public ui::RecycleModel {
 public:
  explicit counting_model(unsigned rows) : rows(rows) {}

  unsigned GetCount() override { return rows; }
  void SetDataForRow(unsigned row, wxPanel* panel) override {
    ++binds;
    bound[panel] = row;
  }
  wxPanel* CreatePanel(wxWindow* parent) override {
    ++created;
    return new wxPanel(parent);
  }

  unsigned rows;
  int binds = 0;
  int created = 0;
  std::map<wxPanel*, unsigned> bound;
};

class RecyclePanelTest : public ::testing::Test {
 protected:
  ui::RecyclePanel* make(unsigned rows, wxSize size = wxSize(200, 100), int row_height = 30) {
    model = models.emplace_back(std::make_unique<counting_model>(rows)).get();
    auto* list = new ui::RecyclePanel(host, *model, row_height, 0);
    list->SetSize(size);
    list->Layout();
    list->RefreshView();
    return list;
  }
  static std::vector<int> tops(const ui::RecyclePanel& list) {
    std::vector<int> y;
    for (wxPanel* row : list.GetRows()) y.push_back(row->GetPosition().y);
    return y;
  }
  std::vector<unsigned> shown_rows(const ui::RecyclePanel& list) {
    std::vector<unsigned> rows;
    for (wxPanel* row : list.GetRows())
      if (row->IsShown()) rows.push_back(model->bound.at(row));
    return rows;
  }
  static void scroll_to(ui::RecyclePanel& list, int thumb) {
    list.GetScrollbar()->SetThumbPosition(thumb);
    list.RefreshData(false);
  }

  // Every list has its own model, and the models outlive the lists, as they must.
  std::vector<std::unique_ptr<counting_model>> models;
  counting_model* model = nullptr;  // the last list's
  testing_support::host_frame host{wxSize(400, 400)};
};

TEST_F(RecyclePanelTest, PoolHoldsWhatFitsAndTwoMore) {
  ui::RecyclePanel* list = make(50);
  EXPECT_EQ(list->GetRows().size(), 6u);  // ceil(100 / 30) + 2
  EXPECT_EQ(model->created, 6);
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(tops(*list), (std::vector<int>{0, 30, 60, 90, 120, 150}));
  for (wxPanel* row : list->GetRows()) {
    EXPECT_EQ(row->GetParent(), list->GetRowArea());
    EXPECT_EQ(row->GetSize(), wxSize(list->GetRowArea()->GetClientSize().GetWidth(), 30));
  }
  EXPECT_TRUE(list->GetScrollbar()->IsShown());
  EXPECT_EQ(list->GetScrollbar()->GetRange(), 50 * 30);
  EXPECT_EQ(list->GetScrollbar()->GetPageSize(), 100);
  EXPECT_EQ(list->GetScrollbar()->GetPosition().x + list->GetScrollbar()->GetSize().GetWidth(),
            200);  // at the right edge
}

TEST_F(RecyclePanelTest, AnEmptyListHidesEverythingAndBindsNothing) {
  ui::RecyclePanel* list = make(0);
  EXPECT_FALSE(list->GetScrollbar()->IsShown());
  for (wxPanel* row : list->GetRows()) EXPECT_FALSE(row->IsShown());
  EXPECT_EQ(model->binds, 0);
}

TEST_F(RecyclePanelTest, ScrollBarShowsExactlyWhenTheRowsFillTheHeight) {
  const struct {
    unsigned rows;
    int height;
    bool shown;
  } cases[] = {{4, 120, true}, {3, 120, false}, {5, 120, true}, {1, 30, true}};
  for (const auto& c : cases) {
    ui::RecyclePanel* list = make(c.rows, wxSize(200, c.height));
    EXPECT_EQ(list->GetScrollbar()->IsShown(), c.shown) << c.rows << " rows in " << c.height;
    list->Destroy();
  }
}

TEST_F(RecyclePanelTest, ScrollingOneRowRebindsOnlyTheWindowThatWrapped) {
  ui::RecyclePanel* list = make(50);
  wxPanel* top = list->GetRows().front();
  const int before = model->binds;
  scroll_to(*list, 30);
  EXPECT_EQ(model->binds, before + 1);
  EXPECT_EQ(list->GetRows().back(), top);  // the top window went to the end
  EXPECT_EQ(model->bound.at(top), 6u);
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tops(*list), (std::vector<int>{0, 30, 60, 90, 120, 150}));

  scroll_to(*list, 0);  // and back up
  EXPECT_EQ(model->binds, before + 2);
  EXPECT_EQ(list->GetRows().front(), top);
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));

  scroll_to(*list, 10);  // within the first row: nothing re-bound, everything moves
  EXPECT_EQ(model->binds, before + 2);
  EXPECT_EQ(tops(*list), (std::vector<int>{-10, 20, 50, 80, 110, 140}));
}

TEST_F(RecyclePanelTest, ScrollingAPoolOrMoreRebindsEveryVisibleWindow) {
  ui::RecyclePanel* list = make(50);
  const int before = model->binds;
  scroll_to(*list, 6 * 30);
  EXPECT_EQ(model->binds, before + 6);
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{6, 7, 8, 9, 10, 11}));
}

TEST_F(RecyclePanelTest, AnOffsetOfOnePixelIsTakenAsTwo) {
  ui::RecyclePanel* list = make(50);
  scroll_to(*list, 31);  // first row 1, one pixel into it
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tops(*list), (std::vector<int>{-2, 28, 58, 88, 118, 148}));
  scroll_to(*list, 32);
  EXPECT_EQ(tops(*list), (std::vector<int>{-2, 28, 58, 88, 118, 148}));
  scroll_to(*list, 33);
  EXPECT_EQ(tops(*list), (std::vector<int>{-3, 27, 57, 87, 117, 147}));
}

TEST_F(RecyclePanelTest, RowsPastTheEndAreHidden) {
  ui::RecyclePanel* list = make(8);  // 240 px of rows in 100: the thumb stops at 140
  scroll_to(*list, 1000);
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 140);
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{4, 5, 6, 7}));
  model->rows = 5;  // the count fell without a RefreshView: placements ask again
  list->RefreshData(true);
  EXPECT_EQ(shown_rows(*list), (std::vector<unsigned>{4}));
}

TEST_F(RecyclePanelTest, WheelAndKeysScrollAndStopAtTheTop) {
  ui::RecyclePanel* list = make(100);
  wxWindow& area = *list->GetRowArea();
  testing_support::mouse_wheel(*list, 120);  // up at the top
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 0);
  EXPECT_TRUE(testing_support::send_key(area, WXK_UP));
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 0);

  testing_support::mouse_wheel(*list, -120);  // one notch down: the raw rotation in pixels
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 120);
  testing_support::send_key(area, WXK_DOWN);
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 160);
  testing_support::send_key(area, WXK_PAGEDOWN);
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 260);
  testing_support::send_key(area, WXK_PAGEUP);
  testing_support::send_key(area, WXK_UP);
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 120);
  EXPECT_EQ(shown_rows(*list).front(), 4u);

  // Over a row window too, and keys reach the list from a row that has the focus.
  wxPanel* row = list->GetRows()[2];
  testing_support::mouse_wheel(*row, -240);
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 360);
  testing_support::send_key(*row, WXK_DOWN);
  EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 400);
}

TEST_F(RecyclePanelTest, OtherKeysAreSwallowed) {
  ui::RecyclePanel* list = make(100);
  scroll_to(*list, 90);
  for (int key : {int(WXK_TAB), int(WXK_ESCAPE), int('a'), int(WXK_HOME), int(WXK_RETURN)}) {
    EXPECT_TRUE(testing_support::send_key(*list->GetRowArea(), key)) << key << " passed on";
    EXPECT_EQ(list->GetScrollbar()->GetThumbPosition(), 90) << key;
  }
}

TEST_F(RecyclePanelTest, ResizingShrinksOrGrowsThePoolThroughTheModel) {
  ui::RecyclePanel* list = make(100);
  std::vector<wxPanel*> kept(list->GetRows().begin(), list->GetRows().begin() + 4);
  list->SetSize(200, 50);  // ceil(50 / 30) + 2 = 4
  list->RefreshView();
  EXPECT_EQ(list->GetRows().size(), 4u);
  EXPECT_EQ(std::vector<wxPanel*>(list->GetRows().begin(), list->GetRows().end()), kept);
  EXPECT_EQ(list->GetRowArea()->GetChildren().size(), 4u);  // the others were destroyed
  list->SetSize(200, 300);                                  // 12
  list->RefreshView();
  EXPECT_EQ(list->GetRows().size(), 12u);
  EXPECT_EQ(model->created, 6 + 8);
  EXPECT_EQ(shown_rows(*list).size(), 12u);
}

TEST_F(RecyclePanelTest, AHundredThousandRowsScrollWithAFixedPool) {
  ui::RecyclePanel* list = make(100'000, wxSize(200, 300));
  EXPECT_EQ(list->GetScrollbar()->GetRange(), 3'000'000);
  const int before = model->binds;
  for (int thumb : {1'500'000, 1'500'030, 2'999'700, 29}) {
    scroll_to(*list, thumb);
    EXPECT_EQ(list->GetRows().size(), 12u);
    EXPECT_EQ(shown_rows(*list).front(), static_cast<unsigned>(thumb / 30)) << thumb;
  }
  EXPECT_EQ(model->created, 12);
  EXPECT_EQ(model->binds - before, 12 + 1 + 10 + 12);  // full, one row, the last 10, full
}

TEST_F(RecyclePanelTest, RangesPastThirtyTwoBitsAreCappedAndARowHeightOfZeroIsOne) {
  ui::RecyclePanel* huge = make(100'000'000u, wxSize(200, 300));
  EXPECT_EQ(huge->GetScrollbar()->GetRange(), INT_MAX);
  scroll_to(*huge, INT_MAX);
  EXPECT_GE(shown_rows(*huge).front(), 71'000'000u);

  ui::RecyclePanel* flat = make(10, wxSize(200, 20), 0);
  EXPECT_EQ(flat->GetRows().size(), 22u);
  EXPECT_EQ(flat->GetScrollbar()->GetRange(), 10);
}

TEST_F(RecyclePanelTest, BackgroundColourReachesTheRowArea) {
  ui::RecyclePanel* list = make(3);
  EXPECT_EQ(list->GetBackgroundColour(), host->GetBackgroundColour());
  EXPECT_TRUE(list->SetBackgroundColour(*wxWHITE));
  EXPECT_EQ(list->GetRowArea()->GetBackgroundColour(), *wxWHITE);
  EXPECT_EQ(list->GetBackgroundColour(), *wxWHITE);
}

TEST_F(RecyclePanelTest, ShownListFollowsSizeEventsAndItsScrollBar) {
  model = models.emplace_back(std::make_unique<counting_model>(1000)).get();
  auto* list = new ui::RecyclePanel(host, *model, 30, 0);
  list->SetSize(200, 200);
  ASSERT_TRUE(host.show());
  // The first size event fills the pool.
  ASSERT_TRUE(testing_support::pump_until([list] { return list->GetRows().size() == 9u; }));
  EXPECT_EQ(shown_rows(*list).front(), 0u);

  // A drag of the thumb posts its change; the list places its rows when it arrives.
  ui::Scrollbar& bar = *list->GetScrollbar();
  testing_support::mouse_motion(bar, wxPoint(5, 5), true);
  testing_support::mouse_motion(bar, wxPoint(5, 5), true);
  testing_support::mouse_motion(bar, wxPoint(5, 105), true);
  EXPECT_EQ(bar.GetThumbPosition(), 15'000);
  EXPECT_TRUE(testing_support::pump_until([&] { return shown_rows(*list).front() == 500u; }));

  // Motion over a row while the drag is under way moves the thumb on.
  wxPanel* row = list->GetRows()[3];
  const wxPoint on_row(20, 10);
  const int bar_y = bar.ScreenToClient(row->ClientToScreen(on_row)).y;
  testing_support::mouse_motion(*row, on_row, true);
  EXPECT_EQ(bar.GetThumbPosition(), (bar_y - 5) * 30'000 / 200);
  testing_support::mouse_motion(bar, wxPoint(5, 5), false);  // the drag ends
  const int thumb = bar.GetThumbPosition();
  testing_support::mouse_motion(*row, wxPoint(20, 150), true);  // no drag: nothing follows
  EXPECT_EQ(bar.GetThumbPosition(), thumb);

  // The pointer entering the list gives its rows the keyboard focus.
  auto* elsewhere = new wxPanel(host, wxID_ANY, wxPoint(250, 0), wxSize(50, 50));
  elsewhere->SetFocus();
  ASSERT_TRUE(testing_support::pump_until([elsewhere] { return elsewhere->HasFocus(); }));
  testing_support::mouse_enter(*list);
  EXPECT_TRUE(testing_support::pump_until([list] {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus == list->GetRowArea() || (focus && focus->GetParent() == list->GetRowArea());
  }));
}

}  // namespace
