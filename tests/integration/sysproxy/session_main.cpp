// Plays the program in a proxy-mode session: switches the desktop proxy on, holds the local HTTP
// port as the core would, starts the crash watcher and prints "ready <watcher pid>". A line "end"
// (or the end of its input) ends the session cleanly: restore, then release the watcher.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "app/constants.h"
#include "app/environment.h"
#include "platform/detached_process.h"
#include "sysproxy/proxy_settings.h"
#include "sysproxy/proxy_store.h"
#include "sysproxy/proxy_watcher.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: sysproxy_session DATA_DIR KORVI_CLI [STORE]\n";
    return 2;
  }
  korvi::app::set_data_dir(argv[1]);
  std::string error;
  auto store = korvi::sysproxy::open_proxy_store(argc == 4 ? argv[3] : "gnome", &error);
  if (!store) {
    std::cerr << error << '\n';
    return 1;
  }
  korvi::sysproxy::ProxySettings proxy(*store);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(korvi::app::PROXY_PORT_HTTP);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Another test outside this one's lock may hold the port for a moment.
  int tries = 0;
  while (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (++tries == 100) {
      std::cerr << "port " << korvi::app::PROXY_PORT_HTTP << " busy\n";
      return 1;
    }
    usleep(100 * 1000);
  }
  if (listen(listener, 4) != 0) return 1;

  if (auto err = proxy.enable()) {
    std::cerr << *err << '\n';
    return 1;
  }
  korvi::sysproxy::ProxyWatcher watcher(korvi::platform::default_detached_launcher());
  if (auto err = watcher.start(argv[2], argv[1], store->kind())) {
    std::cerr << *err << '\n';
    return 1;
  }
  std::cout << "ready " << watcher.pid() << std::endl;

  std::string line;
  while (std::getline(std::cin, line) && line != "end") {
  }
  auto r = proxy.restore();
  watcher.stop();
  close(listener);
  return r.error ? 1 : 0;
}
