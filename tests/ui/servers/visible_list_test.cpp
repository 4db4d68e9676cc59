// The engine asks for the node list wherever it may be on screen; the window decides.
#include "servers_fixture.h"
#include "ui/pages/node_list.h"

namespace korvi::ui::testing {
namespace {

TEST_F(ServersTest, OnlyAShownListIsRedrawnAtOnceAndAHiddenOneWhenItOpens) {
  write_nodes(app::json::array({node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2")}));
  open();
  const std::vector<NodeCard*> shown = page->node_list()->cards();
  router._render_visible_server_list();
  EXPECT_NE(page->node_list()->cards(), shown);

  window->switch_page("home");
  const std::vector<NodeCard*> hidden = page->node_list()->cards();
  router._render_visible_server_list();
  EXPECT_EQ(page->node_list()->cards(), hidden);
  window->switch_page("servers");
  EXPECT_NE(page->node_list()->cards(), hidden);
}

}  // namespace
}  // namespace korvi::ui::testing
