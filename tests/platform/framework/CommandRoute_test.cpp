// Command routing through the one command table: which object carries a command out and
// which decides its state.
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/Afx.h"

namespace {

// Every handler appends to this shared log, so a test can see which object ran a command and in
// what order. SetUp empties it before each test.
std::vector<std::string> g_calls;

class RouteView : public CView {
 public:
  void OnDraw(CDC*) override {}
  void OnShared() { g_calls.push_back("view shared"); }
  void OnRange(UINT id) { g_calls.push_back("view range " + std::to_string(id)); }
  void OnUpdateShared(CCmdUI* ui) { ui->Enable(viewEnables); }
  void OnUpdateCheckOnly(CCmdUI* ui) { ui->SetCheck(1); }
  // Lets a case make the view's update handler disable the shared command.
  bool viewEnables = true;
};

class RouteDoc : public CDocument {
 public:
  void OnDocOnly() { g_calls.push_back("doc"); }
};

class RouteFrame : public CFrameWnd {
 public:
  void OnFrameOnly() { g_calls.push_back("frame"); }
};

class RouteApp : public CWinApp {
 public:
  RouteApp() : CWinApp("RouteTest") {}
  void OnShared() { g_calls.push_back("app shared"); }
  void OnAppOnly() { g_calls.push_back("app"); }
};

constexpr UINT kShared = 100;
constexpr UINT kDocOnly = 101;
constexpr UINT kFrameOnly = 102;
constexpr UINT kAppOnly = 103;
constexpr UINT kUpdateOnly = 104;  // an update handler and no handler
constexpr UINT kCheckOnly = 105;   // an update handler that only checks
constexpr UINT kNobody = 106;
constexpr UINT kRangeA = 110;
constexpr UINT kRangeB = 111;

// The one table every route searches. kShared has an application row before its view row, yet the
// view runs it whenever a view is set, so the route's owner order decides, not the row order.
// kRangeA and kRangeB share a handler that receives the id. kUpdateOnly has only an update
// handler. kCheckOnly pairs an application handler with a view update handler.
const CCommandRow kTable[] = {
    CommandRow<&RouteApp::OnShared>(kShared, "shared, app side"),
    CommandRow<&RouteView::OnShared, &RouteView::OnUpdateShared>(kShared, "shared"),
    CommandRow<&RouteDoc::OnDocOnly>(kDocOnly),
    CommandRow<&RouteFrame::OnFrameOnly>(kFrameOnly),
    CommandRow<&RouteApp::OnAppOnly>(kAppOnly, "app only"),
    CommandRow<nullptr, &RouteView::OnUpdateShared>(kUpdateOnly),
    CommandRow<&RouteApp::OnAppOnly, &RouteView::OnUpdateCheckOnly>(kCheckOnly),
    CommandRow<&RouteView::OnRange>(kRangeA),
    CommandRow<&RouteView::OnRange>(kRangeB),
};

class CommandRouteTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // Sets all four owners in a chain of Set calls. Tests then clear single owners with Set(owner,
  // nullptr) to model an absent view or document.
  CCommandRoute FullRoute() {
    CCommandRoute route;
    return route.Set(CmdOwner::View, &view)
        .Set(CmdOwner::Document, &doc)
        .Set(CmdOwner::Frame, &frame)
        .Set(CmdOwner::App, &app);
  }
  RouteApp app;
  RouteView view;
  RouteDoc doc;
  RouteFrame frame;
};

TEST_F(CommandRouteTest, EachCommandReachesItsOwner) {
  const CCommandRoute route = FullRoute();
  EXPECT_TRUE(route.Execute(kTable, kDocOnly));
  EXPECT_TRUE(route.Execute(kTable, kFrameOnly));
  EXPECT_TRUE(route.Execute(kTable, kAppOnly));
  EXPECT_TRUE(route.Execute(kTable, kRangeB));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"doc", "frame", "app", "view range 111"}));
}

TEST_F(CommandRouteTest, ViewComesBeforeApplication) {
  EXPECT_TRUE(FullRoute().Execute(kTable, kShared));
  CCommandRoute noView = FullRoute();
  // With the view cleared, the same id falls through to the application's handler, which is why
  // the log holds both entries in that order.
  noView.Set(CmdOwner::View, nullptr);
  EXPECT_TRUE(noView.Execute(kTable, kShared));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"view shared", "app shared"}));
}

// Three ways a command goes unhandled: no row has its id, its row has only an update handler, or
// its owner is not in the route. In each case Execute returns false and nothing runs.
TEST_F(CommandRouteTest, UnhandledCommandsReportFalse) {
  CCommandRoute appOnly;
  appOnly.Set(CmdOwner::App, &app);
  EXPECT_FALSE(FullRoute().Execute(kTable, kNobody));
  EXPECT_FALSE(FullRoute().Execute(kTable, kUpdateOnly));
  EXPECT_FALSE(appOnly.Execute(kTable, kDocOnly));
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(CommandRouteTest, UpdateHandlerDecidesTheState) {
  struct Case {
    UINT id;
    bool viewEnables;
    bool withView;
    bool enabled;
    bool checked;
  };
  // Trace for kShared: with a view present, the view's update handler sets the state. Without a
  // view, the application row has no update handler, so the default rule applies, and a reachable
  // handler means enabled. kCheckOnly without a view loses its check, which came from the view's
  // handler, but its application handler still enables it.
  const Case cases[] = {
      {kShared, true, true, true, false},
      {kShared, false, true, false, false},     // the view's update handler says no
      {kShared, false, false, true, false},     // no view: the application's handler counts
      {kUpdateOnly, true, true, true, false},   // enabled by its update handler alone
      {kCheckOnly, true, true, true, true},     // checked, enabled by the default rule
      {kCheckOnly, true, false, true, false},   // no view to check it
      {kDocOnly, true, true, true, false},      // default rule: a handler is reachable
      {kNobody, true, true, false, false},      // nothing handles it
  };
  for (const Case& c : cases) {
    view.viewEnables = c.viewEnables;
    CCommandRoute route = FullRoute();
    if (!c.withView) {
      route.Set(CmdOwner::View, nullptr);
    }
    const CommandState state = route.Query(kTable, c.id);
    EXPECT_EQ(state.enabled, c.enabled) << "id " << c.id << " view enables " << c.viewEnables;
    EXPECT_EQ(state.checked, c.checked) << "id " << c.id;
  }
  EXPECT_TRUE(g_calls.empty()) << "asking for a state never runs a command";
}

// With the document owner cleared, a document-only command is both disabled and refused, so Query
// and Execute agree.
TEST_F(CommandRouteTest, DocumentCommandNeedsADocument) {
  CCommandRoute route = FullRoute();
  route.Set(CmdOwner::Document, nullptr);
  EXPECT_FALSE(route.Query(kTable, kDocOnly).enabled);
  EXPECT_FALSE(route.Execute(kTable, kDocOnly));
}

// For kShared the text comes from the application row, which appears first, even though the view
// row carries text of its own. Ids whose rows have no text give nullptr.
TEST_F(CommandRouteTest, HelpTextComesFromTheFirstRowThatHasOne) {
  EXPECT_STREQ(FindCommandHelp(kTable, kShared), "shared, app side");
  EXPECT_STREQ(FindCommandHelp(kTable, kAppOnly), "app only");
  EXPECT_EQ(FindCommandHelp(kTable, kDocOnly), nullptr);
  EXPECT_EQ(FindCommandHelp(kTable, kNobody), nullptr);
}

}  // namespace
