/*
 * Runs korvi-cli commands against a local subscription server and checks the exit code, the JSON
 * lines on standard output, the error text, the log and servers.json. What the server is set to
 * before a run decides what that run downloads. Successive runs meet only through the files in the
 * test's folder, so each must find the subscriptions and the key that the one before stored. The
 * tests expect exit code 0 for success, 1 for a refresh that could not be loaded or saved, and 2
 * for arguments or input that are refused.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "app/json.h"
#include "subscription_server.h"
#include "test_support/child_env.h"
#include "test_support/cli_runner.h"
#include "test_support/private_mounts.h"

namespace korvi::test {

using app::json;
namespace {

// Splits the output at line breaks and parses each line as JSON. Text that is no JSON makes the
// parse throw, so a stray message on standard output fails the test. What follows the last line
// break is ignored, and empty output gives an empty list.
std::vector<json> lines(const std::string& out) {
  std::vector<json> parsed;
  std::size_t start = 0;
  for (auto end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start))
    parsed.push_back(json::parse(out.substr(start, end - start)));
  return parsed;
}

class SubscriptionCliTest : public CliFixture {
 protected:
  json file() const { return json::parse(read_file(data() / "servers.json")); }
  // Hosts of the nodes that belong to the first stored subscription, in file order. The file must
  // hold at least one, as at(0) throws otherwise.
  std::vector<std::string> sourced_hosts() const {
    std::vector<std::string> out;
    const json stored = file();
    // The address is stored protected; its nodes carry the record's id.
    const std::string id = stored["subscriptions"].at(0).value("id", "");
    // An empty id would equal the default for nodes without a source, and the user's own nodes
    // would then be listed as downloaded.
    EXPECT_FALSE(id.empty());
    for (const auto& n : stored["servers"])
      if (n.value("source", "") == id) out.push_back(n.value("ip", ""));
    return out;
  }
  SubscriptionServer server;
  // Initialised from server and therefore declared after it. The answers are set for the path
  // alone, while the query holds the token that must not appear in any output.
  std::string url = server.url("/s/3f9c?token=s3cr3t-token");
};

TEST_F(SubscriptionCliTest, SubscribeListUpdateAndFail) {
  server.set("/s/3f9c", {200, "trojan://p@one.com:443#1\ntrojan://p@two.com:443#2\n"});
  CliResult r = run({"subscribe", url});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["host"], "127.0.0.1");
  EXPECT_EQ(out[0]["added"], 2);
  EXPECT_EQ(out[0]["message"], "Импортировано 2 узла");
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"one.com", "two.com"}));

  r = run({"subscriptions"});
  ASSERT_EQ(r.code, 0) << r.err;
  out = lines(r.out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["host"], "127.0.0.1");
  EXPECT_EQ(out[0]["count"], 2);
  // A subscription just added has been fetched once, so both times are the same.
  EXPECT_EQ(out[0]["added"], out[0]["updated"]);
  EXPECT_EQ(r.out.find("s3cr3t"), std::string::npos);

  // The same address again is a refresh; update refreshes every one.
  server.set("/s/3f9c", {200, "trojan://p@three.com:443#3\n"});
  r = run({"subscribe", url});
  ASSERT_EQ(r.code, 0) << r.err;
  // Counts the nodes removed, one.com and two.com, although only three.com came in.
  EXPECT_EQ(lines(r.out).at(0)["replaced"], 2);
  server.set("/s/3f9c", {200, "trojan://p@four.com:443#4\n"});
  r = run({"subscriptions", "update"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"four.com"}));
  // Subscribing again and updating both reused the record and added no second one.
  EXPECT_EQ(file()["subscriptions"].size(), 1u);

  // A failure says why, on both streams, and leaves the file as it was.
  server.set("/s/3f9c", {404});
  // Compared as raw text, so a failed refresh may not even change a time in the file.
  const std::string before = read_file(data() / "servers.json");
  r = run({"subscriptions", "update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(lines(r.out).at(0)["fetched"], false);
  EXPECT_EQ(r.err, "Подписка 127.0.0.1 не загружена: сервер ответил 404\n");
  EXPECT_EQ(read_file(data() / "servers.json"), before);
  // The log may name the host but not the token, hence this check together with the next one.
  EXPECT_EQ(app_log().find("s3cr3t"), std::string::npos);
  EXPECT_NE(app_log().find("Подписка 127.0.0.1"), std::string::npos);
}

TEST_F(SubscriptionCliTest, RefusesWhatIsNoSubscriptionAddress) {
  // In order: no address, a scheme that is not accepted, two addresses, an unknown word after
  // subscriptions, then for standard input: nothing at all, the same wrong scheme, and two
  // addresses on one line.
  const struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {{{"subscribe"}, ""},
               {{"subscribe", "ftp://127.0.0.1/x"}, ""},
               {{"subscribe", url, url}, ""},
               {{"subscriptions", "всё"}, ""},
               {{"subscribe", "-"}, ""},
               {{"subscribe", "-"}, "ftp://127.0.0.1/x\n"},
               {{"subscribe", "-"}, url + " " + url + "\n"}};
  for (const auto& c : cases) {
    CliResult r = run(c.args, c.input);
    // Code 2 sets a refused command apart from a download that failed, which gives 1.
    EXPECT_EQ(r.code, 2) << c.args.back() << " " << c.input;
    EXPECT_FALSE(r.err.empty());
  }
  // All of these are turned down before anything is fetched, even where a valid address was among
  // the arguments.
  EXPECT_EQ(server.requests(), 0);
}

// korvi-cli started with its standard input from a file and its output to files; its pid.
pid_t start_cli(const std::filesystem::path& home, const std::vector<std::string>& args,
                const std::filesystem::path& in, const std::filesystem::path& out) {
  std::vector<std::string> argv_text = {KORVI_CLI_PATH, "--data-dir", (home / "data").string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Pointers are taken only after argv_text is complete: growing it later could move the strings
  // and leave the pointers dangling.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  // The list of arguments has to end with a null pointer, which is how the new process finds its
  // end.
  argv.push_back(nullptr);
  // This test's own environment (its private runtime folder too), with the per-user folders that
  // the fixture's other commands get, so all of them find the same key.
  const std::string share = (home / "share").string();
  ChildEnv env({{"HOME", home.string()}, {"XDG_DATA_HOME", share}, {"LOCALAPPDATA", share}});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These actions take effect in the child only; the test's own streams stay as they are.
  // Descriptors 0, 1 and 2 are its input, output and error output.
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (out.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so success is judged by rc. The path is used as
  // given, with no search through PATH.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.envp());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// The address comes on standard input: while the answer is still on its way, the process list
// shows neither the token nor the path.
TEST_F(SubscriptionCliTest, AddressFromStandardInputStaysOffTheProcessList) {
  server.set("/s/3f9c", {200, "trojan://p@one.com:443#1\ntrojan://p@two.com:443#2\n", "",
                         std::chrono::milliseconds(20)});
  const auto in = dir.path() / "address.txt";
  const auto out = dir.path() / "subscribe.out";
  std::ofstream(in) << url << "\n";
  // The test has to look at the process while it works, so it gets the pid here and collects the
  // exit status itself.
  const pid_t pid = start_cli(dir.path(), {"subscribe", "-"}, in, out);
  ASSERT_GT(pid, 0);
  // Once a request has arrived, the child has read the address from its input and is busy
  // downloading, so its command line is ready to be read.
  ASSERT_TRUE(eventually_true([&] { return server.requests() > 0; }, std::chrono::seconds(10)))
      << read_file(out.string() + ".err");
  // Read before waitpid: the command line of an ended process is empty, and the checks for a
  // missing token and path would then prove nothing. The check for the word subscribe guards
  // against that.
  const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  int status = -1;
  ::waitpid(pid, &status, 0);
  EXPECT_NE(cmdline.find("subscribe"), std::string::npos);  // the child was still running
  EXPECT_EQ(cmdline.find("s3cr3t"), std::string::npos) << cmdline;
  EXPECT_EQ(cmdline.find("/s/3f9c"), std::string::npos) << cmdline;
  // The exit code has a meaning only when the process ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(lines(read_file(out)).at(0)["added"], 2);
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"one.com", "two.com"}));

  // Read back as remembered: a refresh by update finds the same address.
  server.set("/s/3f9c", {200, "trojan://p@three.com:443#3\n"});
  // Update takes no address, so it can succeed only if the one from standard input was stored in a
  // form that can be read back.
  CliResult r = run({"subscriptions", "update"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"three.com"}));
}

// The key that protects the addresses is lost: the user is told which subscription can no longer be
// read and may remove its nodes; nothing else is touched.
class LostKeyTest : public SubscriptionCliTest {
 protected:
  // Searches the whole test folder for the key file, as it lies outside the data folder. Exactly
  // one must be found, or it would be unclear whether the right key was lost. The file is removed
  // after the walk, so the tree does not change under the iterator.
  void lose_key() {
    std::vector<std::filesystem::path> keys;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      if (e.path().filename() == "data_protection.key") keys.push_back(e.path());
    ASSERT_EQ(keys.size(), 1u);
    std::filesystem::remove(keys[0]);
  }
  std::vector<std::string> ips() const {
    std::vector<std::string> out;
    for (const auto& n : file()["servers"]) out.push_back(n.value("ip", ""));
    return out;
  }
  std::string other = server.url("/other?token=0th3r");
};

TEST_F(LostKeyTest, UnreadableSubscriptionIsToldAndItsNodesRemovedAlone) {
  server.set("/s/3f9c", {200, "trojan://p@one.com:443#1\ntrojan://p@two.com:443#2\n"});
  server.set("/other", {200, "trojan://p@five.com:443#5\n"});
  // The order matters: this record is protected with the key that is lost next, while the import
  // and the second subscription come after the loss and must remain readable.
  ASSERT_EQ(run({"subscribe", url}).code, 0);
  lose_key();
  // A node of the user's own, with no subscription behind it; the clean-up below must leave it in
  // place.
  ASSERT_EQ(run({"import", "--add", "trojan://p@plain.com:443#plain"}).code, 0);
  ASSERT_EQ(run({"subscribe", other}).code, 0);

  CliResult r = run({"subscriptions"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 2u);
  // The readable subscription is listed first, although the lost one comes first in the file.
  EXPECT_EQ(out[0]["host"], "127.0.0.1");
  EXPECT_EQ(out[1]["unreadable"], true);
  // The nodes can still be counted, because they are tied to the record by its id, which is not
  // protected.
  EXPECT_EQ(out[1]["count"], 2);
  EXPECT_NE(out[1]["message"].get<std::string>().find("Адрес подписки больше не читается"),
            std::string::npos);
  EXPECT_NE(r.err.find("korvi-cli subscriptions remove-unreadable"), std::string::npos) << r.err;

  // Everything but the lost record and its two nodes stays as it is.
  json expected = file();
  // Copied before the erase, which moves this record from index 1 to 0.
  const json kept_record = expected["subscriptions"][1];
  expected["subscriptions"].erase(0);
  auto& servers = expected["servers"];
  // The iterator moves on only when nothing was erased, since erase already returns the next
  // element. Stepping in both cases would skip two.com, which directly follows one.com.
  for (auto it = servers.begin(); it != servers.end();)
    it = (*it)["ip"] == "one.com" || (*it)["ip"] == "two.com" ? servers.erase(it) : it + 1;
  r = run({"subscriptions", "remove-unreadable"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(0)["removed_subscriptions"], 1);
  EXPECT_EQ(lines(r.out).at(0)["removed_nodes"], 2);
  // Compares the parsed contents of the whole file, so a change to any other setting would show,
  // while layout plays no part.
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(file()["subscriptions"], json::array({kept_record}));

  r = run({"subscriptions"});
  EXPECT_EQ(lines(r.out).size(), 1u);
  EXPECT_EQ(r.err, "");
  // With nothing left to remove the command still succeeds and reports zero.
  r = run({"subscriptions", "remove-unreadable"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(lines(r.out).at(0)["removed_subscriptions"], 0);
}

// The same address subscribed again takes over the lost record's nodes: none is left with an id
// that no refresh would replace.
TEST_F(LostKeyTest, SameAddressAgainTakesOverTheLostRecord) {
  server.set("/s/3f9c", {200, "trojan://p@one.com:443#1\ntrojan://p@two.com:443#2\n"});
  ASSERT_EQ(run({"subscribe", url}).code, 0);
  // The id is stored in plain form and stays readable without the key; it is kept here to compare
  // after the takeover.
  const std::string id = file()["subscriptions"][0]["id"];
  lose_key();
  // The new list overlaps the old one: two.com stays, one.com goes and three.com is new.
  server.set("/s/3f9c", {200, "trojan://p@two.com:443#2\ntrojan://p@three.com:443#3\n"});
  CliResult r = run({"subscribe", url});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(0)["took_over_unreadable"], true);
  // Both nodes of the lost record count as replaced, including two.com, which comes back with the
  // new answer.
  EXPECT_EQ(lines(r.out).at(0)["replaced"], 2);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(file()["subscriptions"].size(), 1u);
  // Keeping the id ties the new nodes to the same record, so no second group of nodes is left
  // beside them.
  EXPECT_EQ(file()["subscriptions"][0]["id"], id);
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"two.com", "three.com"}));
  EXPECT_NE(app_log().find("заняла место записи"), std::string::npos);

  // An update has to read the stored address, so its success shows that the record is readable
  // again.
  server.set("/s/3f9c", {200, "trojan://p@four.com:443#4\n"});
  r = run({"subscriptions", "update"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(sourced_hosts(), (std::vector<std::string>{"four.com"}));
}

class UnsavedSubscriptionTest : public UnwritableDataFixture {
 protected:
  SubscriptionServer server;
  std::string url = server.url("/s/3f9c?token=s3cr3t-token");
};

// A refresh whose save fails changes nothing and says so, in its line and in the log; the log never
// claims the refresh.
TEST_F(UnsavedSubscriptionTest, RefreshThatCannotBeSavedSaysSoAndChangesNothing) {
  server.set("/s/3f9c", {200, "trojan://p@one.com:443#1\n"});
  // This run can save, which gives the failing ones a stored subscription and a node to leave
  // untouched.
  CliResult r = run({"subscribe", url});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string before = read_file(data() / "servers.json");
  // The answer now differs from what is stored, so a refresh that was saved after all would change
  // the file.
  server.set("/s/3f9c", {200, "trojan://p@two.com:443#2\ntrojan://p@three.com:443#3\n"});

  // Both commands refresh the same subscription, one by update and the other by its address, each
  // with its own way for the save to fail.
  const struct {
    DataFolder state;
    std::vector<std::string> args;
  } cases[] = {{DataFolder::full, {"subscriptions", "update"}}, {DataFolder::read_only, {"subscribe", url}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(data_folder_name(c.state));
    // The length marks where this run's text begins, so the lines of earlier, successful runs do
    // not count in the checks below.
    const std::size_t log_before = app_log().size();
    r = run_unwritable(c.state, c.args);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    // Parses the whole output as one value; a second line would make it throw, so this also checks
    // that there is just one.
    const json line = json::parse(r.out);
    // The download brought two nodes, but the counts tell what was saved, and that is nothing.
    EXPECT_EQ(line["added"], 0);
    EXPECT_EQ(line["replaced"], 0);
    const std::string failure = "Подписка 127.0.0.1 не обновлена: не удалось сохранить servers.json";
    // rfind from position 0 gives 0 only if the text starts with the failure; what follows it,
    // such as a reason, is left open.
    EXPECT_EQ(line["message"].get<std::string>().rfind(failure, 0), 0u) << line.dump();
    EXPECT_EQ(r.err.rfind(failure, 0), 0u) << r.err;
    EXPECT_EQ(read_file(after() / "servers.json"), before);
    // The log lies in the same folder, so it is checked only for the full one: a read-only folder
    // takes no new log lines.
    if (c.state == DataFolder::full) {
      const std::string log = read_file(after() / "app.log").substr(log_before);
      EXPECT_NE(log.find(failure), std::string::npos) << log;
      // These words belong to the line for a refresh that succeeded, which must not be written
      // before the save is known to have worked.
      EXPECT_EQ(log.find("обновлена: узлов"), std::string::npos) << log;
    }
  }
}

}  // namespace
}  // namespace korvi::test
