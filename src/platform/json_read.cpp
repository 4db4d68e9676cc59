#include "platform/json_read.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace korvi::platform {

namespace {

// Builds the value the library's parser gives, member order and the last of repeated keys
// included. The library adds each member to its object as it is read, so every growth of an
// object copies the values already in it (its keys are const, so they cannot move): the record
// holding the node list copies the whole list once more members follow it. Here the members of an
// open object wait in a list of their own and are moved into the object once it closes.
class DomBuilder {
 public:
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit DomBuilder(bool allow_exceptions) : allow_exceptions_(allow_exceptions) {}

  bool null() { return put(json(nullptr)); }
  bool boolean(bool value) { return put(json(value)); }
  bool number_integer(json::number_integer_t value) { return put(json(value)); }
  bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
  bool number_float(json::number_float_t value, const string_t&) { return put(json(value)); }
  bool string(string_t& value) { return put(json(std::move(value))); }
  bool binary(binary_t& value) { return put(json(std::move(value))); }

  bool start_object(std::size_t) {
    open_.emplace_back(true);
    return true;
  }
  bool key(string_t& key) {
    open_.back().members.emplace_back(std::move(key), json());
    return true;
  }
  bool end_object() {
    Open done = std::move(open_.back());
    open_.pop_back();
    return put(object_of(std::move(done.members)));
  }
  bool start_array(std::size_t) {
    open_.emplace_back(false);
    return true;
  }
  bool end_array() {
    json value(std::move(open_.back().items));
    open_.pop_back();
    return put(std::move(value));
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& ex) {
    if (allow_exceptions_) throw ex;
    errored_ = true;
    return false;
  }

  bool errored() const { return errored_; }
  json take() { return std::move(root_); }

 private:
  struct Open {
    explicit Open(bool is_object) : object(is_object) {}
    bool object;
    std::vector<std::pair<string_t, json>> members;
    json::array_t items;
  };

  bool put(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (open_.back().object) {
      open_.back().members.back().second = std::move(value);
    } else {
      open_.back().items.push_back(std::move(value));
    }
    return true;
  }

  // A repeated key keeps its first place and takes the last value, as the library's parser does.
  static json object_of(std::vector<std::pair<string_t, json>>&& members) {
    json value(json::value_t::object);
    auto& object = value.get_ref<json::object_t&>();
    object.reserve(members.size());
    // The object's own [] looks up keys; these are places.
    auto entry = [&object](std::size_t i) -> auto& {
      return *(object.begin() + static_cast<std::ptrdiff_t>(i));
    };
    constexpr std::size_t kScanned = 32;  // beyond this a table finds a repeat
    std::unordered_map<std::string_view, std::size_t> places;
    for (auto& [key, member] : members) {
      std::size_t at = object.size();
      if (object.size() < kScanned) {
        for (std::size_t i = 0; i < object.size(); ++i) {
          if (entry(i).first == key) {
            at = i;
            break;
          }
        }
      } else {
        if (places.empty()) {
          for (std::size_t i = 0; i < object.size(); ++i) places.emplace(entry(i).first, i);
        }
        if (auto it = places.find(key); it != places.end()) at = it->second;
      }
      if (at < object.size()) {
        entry(at).second = std::move(member);
        continue;
      }
      object.emplace_back(std::move(key), std::move(member));
      if (!places.empty()) places.emplace(object.back().first, object.size() - 1);
    }
    return value;
  }

  std::vector<Open> open_;
  json root_;
  bool allow_exceptions_;
  bool errored_ = false;
};

}  // namespace

json parse_json(std::string_view text) {
  if (!json_depth_within(text, JSON_MAX_DEPTH)) throw std::runtime_error(JSON_TOO_DEEP);
  DomBuilder builder(true);
  json::sax_parse(text, &builder);
  return builder.take();
}

json parse_json_or_discarded(std::string_view text) {
  if (!json_depth_within(text, JSON_MAX_DEPTH)) return json(json::value_t::discarded);
  DomBuilder builder(false);
  if (!json::sax_parse(text, &builder) || builder.errored()) return json(json::value_t::discarded);
  return builder.take();
}

}  // namespace korvi::platform
