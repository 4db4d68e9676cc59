#include "nodes/flat_json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace korvi::nodes {

namespace {

// The bytes that end the plain run of a JSON string: its quote, an escape, a control character.
constexpr auto kStringStops = [] {
  // Bytes from 0x80 up stay false, so multi-byte UTF-8 characters pass through as part of the
  // plain run.
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c) stops[c] = true;
  stops['"'] = stops['\\'] = true;
  return stops;
}();

// Sixteen bytes compared at once (the compiler's vector types: SIMD where the target has it).
using Block = unsigned char __attribute__((vector_size(16)));

// The end of the plain run of a string that starts at pos. A pasted text is long runs of plain
// bytes between its escaped line breaks.
std::size_t plain_run_end(std::string_view t, std::size_t pos) {
  while (pos + 16 <= t.size()) {
    Block b;
    std::memcpy(&b, t.data() + pos, sizeof b);
    const auto stop = (b < 0x20) | (b == '"') | (b == '\\');
    std::uint64_t halves[2];
    static_assert(sizeof stop == sizeof halves);
    std::memcpy(halves, &stop, sizeof halves);
    // Each stop is a byte of ones: the first one is where the run ends.
    if (halves[0] != 0) return pos + static_cast<std::size_t>(std::countr_zero(halves[0])) / 8;
    if (halves[1] != 0) return pos + 8 + static_cast<std::size_t>(std::countr_zero(halves[1])) / 8;
    pos += 16;
  }
  while (pos < t.size() && !kStringStops[static_cast<unsigned char>(t[pos])]) ++pos;
  return pos;
}

// One instance serves one read: p_ only moves forward and cut_ is not reset. A refusal in the
// middle leaves p_ where it stopped.
class FlatReader {
 public:
  explicit FlatReader(std::string_view text) : t_(text) {}

  std::optional<FlatObject> object() {
    FlatObject out;
    out.members.reserve(16);  // a VMess body has a dozen members
    skip_ws();
    // An empty or all-blank text counts as cut before a value; any other first character refuses
    // the text with cut_ left at none.
    if (!take('{')) return cut_at_end(FlatCut::value);
    skip_ws();
    if (take('}')) return finish(std::move(out));
    while (true) {
      FlatMember m;
      skip_ws();
      // Reached after '{' or after a comma, so {"a":1, is a cut before a key, while {"a":1,} fails
      // in raw_key and leaves cut_ at none.
      if (at_end()) return cut_at_end(FlatCut::key);
      if (!raw_key(m.key)) return std::nullopt;
      m.key_head = key_head(m.key);
      skip_ws();
      if (!take(':')) return cut_at_end(FlatCut::separator);
      skip_ws();
      if (at_end()) return cut_at_end(FlatCut::value);
      // No cut_at_end here: text() records a missing closing quote itself, and a shortened literal
      // such as tr is refused without a cut.
      if (!value(m, out.decoded)) return std::nullopt;
      out.members.push_back(m);
      skip_ws();
      if (take(',')) continue;
      if (take('}')) return finish(std::move(out));
      return cut_at_end(FlatCut::object_end);
    }
  }

  std::optional<std::string> lone_string() {
    std::string out;
    out.reserve(t_.size());  // a large text is not copied as it grows
    skip_ws();
    if (!text(out)) return std::nullopt;
    skip_ws();
    if (p_ != t_.size()) return std::nullopt;
    return out;
  }

  // Only white space may follow the closing brace; a further character refuses the object that was
  // already read.
  std::optional<FlatObject> finish(FlatObject out) {
    skip_ws();
    if (p_ != t_.size()) return std::nullopt;
    return out;
  }

  FlatCut cut() const { return cut_; }

 private:
  bool at_end() const { return p_ >= t_.size(); }
  std::nullopt_t cut_at_end(FlatCut where) {
    // A wrong character in the middle of the text is not a cut, so cut_ changes only when the
    // input has run out.
    if (at_end()) cut_ = where;
    return std::nullopt;
  }

  void skip_ws() {
    // Every JSON space is at most ' ', so most bytes are told apart by one comparison.
    while (p_ < t_.size() && static_cast<unsigned char>(t_[p_]) <= ' ' &&
           (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r'))
      ++p_;
  }
  bool take(char c) {
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }

  // A key without escapes.
  bool raw_key(std::string_view& key) {
    if (!take('"')) return false;
    const std::size_t start = p_;
    p_ = plain_run_end(t_, p_);
    if (p_ >= t_.size()) {
      cut_ = FlatCut::key_text;
      return false;
    }
    if (t_[p_] != '"') return false;  // an escape or a control character
    key = t_.substr(start, p_ - start);
    ++p_;
    return true;
  }

  bool text(std::string& out) {
    if (!take('"')) return false;
    while (p_ < t_.size()) {
      const std::size_t start = p_;
      p_ = plain_run_end(t_, p_);
      out.append(t_.substr(start, p_ - start));
      if (p_ >= t_.size()) {
        cut_ = FlatCut::value_text;
        return false;
      }
      char c = t_[p_++];
      if (c == '"') return true;
      // A backslash that is the very last byte is refused here too, before the switch would read
      // past the end.
      if (c != '\\' || p_ >= t_.size()) return false;  // a control character
      switch (t_[p_++]) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        default:
          return false;  // \u and anything else: the full reader
      }
    }
    return false;
  }

  // A whole number as JSON writes it: no leading zeros, no fraction or exponent, 18 digits at most.
  bool integer(long long& v) {
    bool negative = take('-');
    std::size_t start = p_;
    v = 0;
    while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') {
      // Eighteen digits reach at most 999999999999999999, which fits in long long with either
      // sign, so v cannot overflow.
      if (p_ - start < 18) v = v * 10 + (t_[p_] - '0');  // longer ones are refused below
      ++p_;
    }
    std::size_t digits = p_ - start;
    if (digits == 0 || digits > 18 || (digits > 1 && t_[start] == '0')) return false;
    if (p_ < t_.size() && (t_[p_] == '.' || t_[p_] == 'e' || t_[p_] == 'E')) return false;
    if (negative) v = -v;
    return true;
  }

  bool literal(std::string_view word) {
    // The word's end is not checked here: in truex the literal matches, and object() then refuses
    // the x because it is neither a comma nor a brace.
    if (t_.substr(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value(FlatMember& m, std::vector<std::string>& decoded) {
    if (p_ >= t_.size()) return false;
    char c = t_[p_];
    if (c == '"') {
      m.kind = FlatMember::Kind::text;
      // Most texts hold no escape: they are kept as views.
      const std::size_t start = p_ + 1;
      // Looks ahead without moving p_, so on an escape, a control character or a missing quote
      // text() can start again from the opening quote.
      const std::size_t q = plain_run_end(t_, start);
      if (q < t_.size() && t_[q] == '"') {
        m.raw = t_.substr(start, q - start);
        p_ = q + 1;
        return true;
      }
      // An index, not a view: decoded may reallocate as later members are added, which would leave
      // views into its strings dangling.
      m.decoded = static_cast<int>(decoded.size());
      return text(decoded.emplace_back());
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      m.kind = FlatMember::Kind::integer;
      return integer(m.integer);
    }
    if (literal("true")) {
      m.kind = FlatMember::Kind::truth;
      m.truth = true;
      return true;
    }
    if (literal("false")) {
      m.kind = FlatMember::Kind::truth;
      return true;
    }
    // Whatever is left must be null; a nested '{' or '[' fails here and so refuses the whole
    // object.
    m.kind = FlatMember::Kind::null;
    return literal("null");
  }

  std::string_view t_;
  std::size_t p_ = 0;
  FlatCut cut_ = FlatCut::none;
};

}  // namespace

std::optional<FlatObject> read_flat_object(std::string_view text, FlatCut* cut) {
  FlatReader reader(text);
  auto out = reader.object();
  if (cut) *cut = out ? FlatCut::none : reader.cut();
  return out;
}

void flat_cut_error(std::string_view text, FlatCut cut, std::string& out) {
  const char* what = "";
  switch (cut) {
    case FlatCut::value:
      what = "value - unexpected end of input; expected '[', '{', or a literal";
      break;
    case FlatCut::key:
      what = "object key - unexpected end of input; expected string literal";
      break;
    case FlatCut::separator:
      what = "object separator - unexpected end of input; expected ':'";
      break;
    case FlatCut::object_end:
      what = "object - unexpected end of input; expected '}'";
      break;
    case FlatCut::key_text:
      what = "object key - invalid string: missing closing quote";
      break;
    case FlatCut::value_text:
      what = "value - invalid string: missing closing quote";
      break;
    case FlatCut::none:
      out.clear();
      return;
  }
  // The reader counts the end of the input as one more character of the last line.
  const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const std::size_t last_break = text.rfind('\n');
  const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
  // A 64-bit number has at most 20 digits, so to_chars always has room; it writes no terminator,
  // hence the append up to the returned pointer.
  char number[24];
  out.assign("[json.exception.parse_error.101] parse error at line ");
  out.append(number, std::to_chars(number, number + sizeof number, lines).ptr);
  out.append(", column ");
  out.append(number, std::to_chars(number, number + sizeof number, text.size() - line_start + 1).ptr);
  out.append(": syntax error while parsing ").append(what);
}

std::optional<std::string> read_plain_string(std::string_view text) {
  return FlatReader(text).lone_string();
}

}  // namespace korvi::nodes
