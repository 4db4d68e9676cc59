// The engine asks for the node list wherever it may be on screen; the window decides.
#include "servers_fixture.h"
#include "ui/node_view/node_list.h"
#include "ui/node_view/node_list_model.h"

namespace korvi::ui::testing {
namespace {

TEST_F(ServersTest, OnlyAShownListIsRedrawnAtOnceAndAHiddenOneWhenItOpens) {
  write_nodes(app::json::array({node("Германия", "10.0.0.1"), node("Латвия", "10.0.0.2")}));
  open();
  int redraws = 0;
  QObject::connect(&page->node_list()->model(), &QAbstractItemModel::modelReset, [&] { ++redraws; });
  router._render_visible_server_list();
  EXPECT_EQ(redraws, 1);

  window->switch_page("home");
  router._render_visible_server_list();
  EXPECT_EQ(redraws, 1);
  window->switch_page("servers");
  EXPECT_EQ(redraws, 2);
}

}  // namespace
}  // namespace korvi::ui::testing
