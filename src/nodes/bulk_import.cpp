#include "nodes/bulk_import.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/log.h"
#include "app/text.h"
#include "nodes/link_blob.h"
#include "nodes/link_parser.h"

namespace korvi::nodes {

using app::LogBatch, app::LogHold, app::log_line, app::log_lines, app::to_lower_unicode, app::trim_view,
    app::utf8_drop_invalid, app::utf8_length;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view drop_leading_boms(std::string_view text) {
  while (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return trim_view(text);
}

bool ends_with_import_extension(const std::string& path) {
  std::string lower = to_lower_unicode(path);
  for (std::string_view ext : {".json", ".txt", ".conf", ".yaml", ".yml"}) {
    if (lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
      return true;
    }
  }
  return false;
}

std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::optional<std::filesystem::path> import_file_path(std::string_view raw) {
  // Views until the text looks like a path: a large paste is not copied for this test.
  const std::string_view view = strip_quotes(trim_view(drop_leading_boms(raw)));
  if (view.empty() || view.find('\n') != std::string_view::npos || view.find('\r') != std::string_view::npos)
    return std::nullopt;
  if (utf8_length(view) >= 260) return std::nullopt;
  const std::string candidate(view);
  if (!ends_with_import_extension(candidate)) return std::nullopt;
  std::error_code ec;
  std::filesystem::path path = utf8_path(candidate);
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return path;
}

std::optional<std::string> read_import_file(const std::filesystem::path& path, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    error = "это папка, а не файл";
    return std::nullopt;
  }
  // A pipe or a device could block the window for good.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "это не обычный файл";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes = buf.str();
  std::string_view view = bytes;
  if (view.substr(0, kBom.size()) == kBom) view.remove_prefix(kBom.size());
  return utf8_drop_invalid(view);
}

namespace {

ImportResult broken_one() {
  ImportResult r;
  r.broken = 1;
  return r;
}

}  // namespace

NodeList::NodeList(std::vector<ServerNode> nodes) {
  slots_.reserve(nodes.size());
  for (auto& node : nodes) slots_.emplace_back(std::move(node));
}

ServerNode NodeList::operator[](std::size_t i) const {
  const Slot& slot = slots_[i];
  if (const auto* record = std::get_if<LinkRecord>(&slot)) return record->node();
  return std::get<ServerNode>(slot);
}

ServerNode& NodeList::operator[](std::size_t i) {
  Slot& slot = slots_[i];
  if (const auto* record = std::get_if<LinkRecord>(&slot)) slot = record->node();
  return std::get<ServerNode>(slot);
}

std::vector<ServerNode> NodeList::to_vector() const {
  std::vector<ServerNode> out;
  out.reserve(slots_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) out.push_back((*this)[i]);
  return out;
}

namespace {

// Below this many links a paste is read on the calling thread: the threads' start would cost more
// than they save. Small pastes are what the preview reads while the user types.
constexpr std::size_t kThreadedLinks = 500;
// A thread for every this many links, up to the cap: a thread pays for its start only over a few
// hundred links, and beyond several threads the gain goes to the allocator's locks.
constexpr std::size_t kLinksPerThread = 250;
constexpr unsigned kMaxReadThreads = 8;
// Threads take links in blocks, so a slow run of links does not hold the others up.
constexpr std::size_t kBlockLinks = 64;

unsigned read_threads(std::size_t links) {
  if (links < kThreadedLinks) return 1;
  const auto wanted = static_cast<unsigned>(std::min<std::size_t>(links / kLinksPerThread, kMaxReadThreads));
  return std::clamp(std::thread::hardware_concurrency(), 1u, wanted);
}

// The links of one block, read on one thread.
struct ReadBlock {
  std::vector<LinkRecord> records;  // in link order
  std::vector<std::string> log;     // held until the blocks before this one are logged
  int broken = 0;
  std::exception_ptr error;
  unsigned reader = 0;  // 0 for the calling thread, else the worker's number
};

// Reads the links of a large paste on several threads, the calling thread among them, and hands
// the records over on the calling thread as a loop over the links would: in link order, the log
// lines logged in link order too (a block's before its records, which take must not log between),
// and on a failure the lines up to it logged and its error thrown. Blocks read ahead of the one
// handed over next are bounded, and the links are let go once all are read. Every thread has
// ended when read() returns or throws.
class ThreadedReader {
 public:
  ThreadedReader(std::vector<std::string_view>&& links, unsigned threads)
      : links_(std::move(links)),
        threads_(threads),
        ahead_(4 * static_cast<std::size_t>(threads)),
        blocks_((links_.size() + kBlockLinks - 1) / kBlockLinks),
        spent_(threads),
        ready_(blocks_.size(), 0) {}

  template <class Take>
  void read(Take&& take, int& broken) {
    std::vector<std::jthread> workers;
    // Declared after the workers, so it ends them before they are joined, also on a throw.
    Stopper stopper{*this};
    try {
      workers.reserve(threads_ - 1);
      for (unsigned i = 1; i < threads_; ++i) workers.emplace_back([this, i] { work(i); });
    } catch (const std::exception&) {
      // No more threads to be had (std::system_error, or no memory for one): fewer read.
    }
    for (std::size_t next = 0; next < blocks_.size(); ++next) {
      if (wait_for(next) && !links_.empty()) std::vector<std::string_view>().swap(links_);
      ReadBlock& block = blocks_[next];
      log_lines(block.log);
      if (block.reader != 0) {
        // Copied on this thread: the allocator keeps each thread's memory apart, so records made
        // on a worker that outlive the import would strand the memory the worker frees, and the
        // program would take about a sixth more from the system for a 10 MB paste. A copy is also
        // no larger than its texts.
        for (const LinkRecord& record : block.records) take(LinkRecord(record));
      } else {
        for (LinkRecord& record : block.records) take(std::move(record));
      }
      if (block.error) std::rethrow_exception(block.error);
      broken += block.broken;
      const unsigned reader = block.reader;
      ReadBlock spent = std::move(block);
      block = ReadBlock{};
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        handed_ = next + 1;
        // A worker's records and lines are freed by that worker: freeing them here would wait on
        // the allocator's lock for the worker's memory while it reads.
        if (reader != 0) spent_[reader].push_back(std::move(spent));
        wake = waiting_ > 0;
      }
      // One more block may be read ahead now.
      if (wake) room_.notify_one();
    }
  }

 private:
  struct Stopper {
    ThreadedReader& reader;
    ~Stopper() {
      {
        std::lock_guard lock(reader.mutex_);
        reader.stopped_ = true;
      }
      reader.room_.notify_all();
    }
  };

  // The next block to read, or none when all are taken or reading has stopped. A worker waits
  // while it would read too far ahead.
  std::optional<std::size_t> claim(std::unique_lock<std::mutex>& lock, bool wait) {
    const auto may = [this] { return claimed_ < handed_ + ahead_; };
    if (wait) {
      ++waiting_;
      room_.wait(lock, [&] { return stopped_ || claimed_ >= blocks_.size() || may(); });
      --waiting_;
    }
    if (stopped_ || claimed_ >= blocks_.size() || !may()) return std::nullopt;
    // The last block taken: the workers that wait for room have nothing left to read.
    if (++claimed_ == blocks_.size()) room_.notify_all();
    return claimed_ - 1;
  }

  void read_block(std::size_t index, unsigned reader) {
    ReadBlock& block = blocks_[index];
    block.reader = reader;
    try {
      LogHold hold(block.log);
      const auto links = std::span(links_).subspan(
          index * kBlockLinks, std::min(kBlockLinks, links_.size() - index * kBlockLinks));
      block.records.reserve(links.size());
      for (std::string_view link : links) {
        if (auto record = read_link_record(link)) {
          block.records.push_back(std::move(*record));
        } else {
          ++block.broken;
        }
      }
    } catch (...) {
      block.error = std::current_exception();
    }
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      ready_[index] = 1;
      ++read_;
      wake = awaited_ == index;
    }
    if (wake) ready_changed_.notify_one();
  }

  void work(unsigned reader) {
    while (true) {
      std::optional<std::size_t> index;
      std::vector<ReadBlock> spent;
      {
        std::unique_lock lock(mutex_);
        index = claim(lock, true);
        spent.swap(spent_[reader]);
      }
      spent.clear();
      if (!index) return;
      read_block(*index, reader);
    }
  }

  // Until block index is read; the calling thread reads blocks itself meanwhile. True when every
  // block is read by then.
  bool wait_for(std::size_t index) {
    while (true) {
      std::optional<std::size_t> own;
      {
        std::unique_lock lock(mutex_);
        if (ready_[index]) return read_ == blocks_.size();
        own = claim(lock, false);
        // Not read yet and nothing left to read here: another thread has it.
        if (!own) {
          awaited_ = index;
          ready_changed_.wait(lock, [&] { return ready_[index] != 0; });
          awaited_ = kNone;
          return read_ == blocks_.size();
        }
      }
      read_block(*own, 0);
    }
  }

  std::vector<std::string_view> links_;
  unsigned threads_;
  std::size_t ahead_;
  std::vector<ReadBlock> blocks_;
  std::vector<std::vector<ReadBlock>> spent_;  // per reader, blocks handed over

  // Each side is woken only when the other has something for it: on a fast run of links (broken
  // ones, say) waking every thread at every block costs more than reading them.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::mutex mutex_;
  std::condition_variable room_;           // workers that may not read further ahead wait here
  std::condition_variable ready_changed_;  // the calling thread waits here for the block it needs
  std::size_t waiting_ = 0;                // workers waiting for room
  std::size_t awaited_ = kNone;            // the block the calling thread waits for
  std::vector<char> ready_;                // per block, read by now
  std::size_t claimed_ = 0;                // blocks taken by a reader
  std::size_t read_ = 0;                   // blocks read
  std::size_t handed_ = 0;                 // blocks handed over
  bool stopped_ = false;
};

// What both forms of _collect_import share; links go to on_record as plain records, nodes of a
// sing-box configuration to on_node. found, when given, is told how many links or outbounds there
// are before the first is handed over. Threaded: a large paste is read on several threads.
template <bool Threaded, class OnRecord, class OnNode>
ImportResult collect(std::string_view raw, std::size_t* found, OnRecord&& on_record, OnNode&& on_node) {
  // Broken links of a large paste log line after line; all of them are in the file on return.
  LogBatch log_batch;
  ImportResult result;
  // A view while the text is the pasted one, so a large paste is not copied.
  std::string_view text = trim_view(drop_leading_boms(raw));
  if (text.empty()) return result;

  std::optional<std::string> content;
  if (auto path = import_file_path(text)) {
    std::string error;
    content = read_import_file(*path, error);
    if (!content) {
      log_line("Конфиг по пути не прочитан: " + error);
      return broken_one();
    }
    text = trim_view(drop_leading_boms(*content));
  }

  if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
    SingboxImport config = parse_singbox_config(text);
    if (config.error) {
      log_line("sing-box конфиг не разобран: " + *config.error);
      return broken_one();
    }
    if (found) *found = config.nodes.size();
    for (auto& node : config.nodes) on_node(std::move(node));
    result.skipped = std::move(config.skipped);
    return result;
  }

  std::vector<std::string_view> links = unique_link_views(text);
  std::optional<std::string> blob;
  if (links.empty() && (blob = decode_link_blob(text))) {
    result.from_blob = true;
    links = unique_link_views(*blob);
  }
  if (found) *found = links.size();
  if (const unsigned threads = Threaded ? read_threads(links.size()) : 1; threads > 1) {
    ThreadedReader(std::move(links), threads)
        .read([&](LinkRecord&& record) { on_record(std::move(record), result); }, result.broken);
    return result;
  }
  for (std::string_view link : links) {
    if (auto record = read_link_record(link)) {
      on_record(std::move(*record), result);
    } else {
      ++result.broken;
    }
  }
  return result;
}

}  // namespace

ImportResult _collect_import(std::string_view raw, const NodeSink& sink) {
  // One record at a time, so a huge paste never holds all of its nodes.
  return collect<false>(
      raw, nullptr, [&sink](LinkRecord&& record, ImportResult&) { sink(record.node()); },
      [&sink](ServerNode&& node) { sink(std::move(node)); });
}

ImportResult _collect_import(std::string_view raw) {
  NodeList nodes;
  std::size_t found = 0;
  bool reserved = false;
  ImportResult result = collect<true>(
      raw, &found,
      [&](LinkRecord&& record, ImportResult&) {
        if (!reserved) {
          nodes.reserve(found);
          reserved = true;
        }
        nodes.push_back(std::move(record));
      },
      [&](ServerNode&& node) {
        if (!reserved) {
          nodes.reserve(found);
          reserved = true;
        }
        nodes.push_back(std::move(node));
      });
  result.nodes = std::move(nodes);
  return result;
}

}  // namespace korvi::nodes
