#pragma once
// The tracker's JSON: writers of the three forms whose bytes the store files and requests depend on
// (pretty, compact, sorted), and a strict reader with positions for typed record readers.
//
// Writing a record: give it an ADL function `void write_json(json::Writer&, const Record&)` that
// lists its members once; every form comes out of it.
//
//   void write_json(json::Writer& w, const JobInfo& v) {
//     auto o = w.object();
//     o.field("source_city", v.source_city);
//     ...
//     o.optional_field("passengers", v.passengers);   // left out when absent
//   }
//   std::string body = json::serialize(info, json::Form::compact);
//   json::write(sink, queue, json::Form::pretty);   // streamed to a ByteSink through a buffer
//
// Reading a record: give it an ADL function `bool read_json(json::Reader&, Record&)`. The reader
// keeps the first error and every later call does nothing, so a typed reader needs no error
// plumbing of its own:
//
//   bool read_json(json::Reader& r, JobInfo& v) {
//     return json::read_object(r, "struct JobInfo",
//                              json::required("source_city", v.source_city), ...,
//                              json::defaulted("kind", v.kind),
//                              json::defaulted("passengers", v.passengers));
//   }
//   json::Result<JobInfo> info = json::parse<JobInfo>(text);
//   json::Result<Queue> queue = json::parse<Queue>(source);   // streamed from a ByteSource
//
// Records with unusual rules use ObjectReader directly (next / read / value / require), and
// Reader::capture keeps a value to read later, once another key has said what it is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>
#include <tl/expected.hpp>

namespace quobe::json {

// ---------------------------------------------------------------------------------------------
// Errors

// A reading error: what went wrong and where the reader stopped (line and column from 1; the
// column counts bytes and is 0 when nothing of that line was consumed).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "missing field `cargo` at line 3 column 1"
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = tl::expected<T, Error>;

// ---------------------------------------------------------------------------------------------
// Enumerations
//
// An enumeration names its JSON texts once, beside its declaration, through an ADL function:
//
//   constexpr std::array<json::EnumText<Game>, 2> json_enum_texts(Game) {
//     return {{{Game::ets2, "ets2"}, {Game::ats, "ats"}}};
//   }
//
// Writers then write the text, and readers accept only these texts.

template <class E>
struct EnumText {
  E value;
  std::string_view text;
};

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) {
  std::tuple_size<std::remove_cvref_t<decltype(json_enum_texts(e))>>::value;
};

template <JsonEnum E>
constexpr std::string_view enum_text(E value) {
  for (const auto& entry : json_enum_texts(value)) {
    if (entry.value == value) return entry.text;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

enum class Form {
  pretty,   // two-space indentation, one member or element per line, no final line feed
  compact,  // no white space, keys in the order written
  sorted,   // no white space, the keys of every object at every depth in byte-wise order
};

class Writer;
class ObjectWriter;
class ArrayWriter;

template <class T>
concept WritableRecord = requires(Writer& w, const T& v) { write_json(w, v); };

// Where a streaming Writer's bytes go: every byte in order, in pieces. A sink cannot refuse them;
// one whose target fails keeps the first error for its owner and drops the rest.
class ByteSink {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~ByteSink() = default;
};

// Writes JSON values. Writing cannot fail: a float that is not finite is written as null and a
// text that is not valid UTF-8 gets U+FFFD for each broken sequence.
class Writer {
 public:
  // The size of the buffer in which a Writer gathers its text before handing it over to a string.
  static constexpr std::size_t buffer_size = 64 * 1024;
  // A sink's buffer starts small and grows with the text that has gone out, to an eighth of it
  // and at most sink_buffer_size: a short text costs little beside the values it is written
  // from, a long one goes out in bigger pieces, each of which may cost a system call.
  static constexpr std::size_t first_sink_buffer_size = 16 * 1024;
  static constexpr std::size_t sink_buffer_size = 256 * 1024;

  // Appends to out; the text is complete in out once the Writer is gone.
  Writer(std::string& out, Form form);
  // Hands the text to sink in pieces (the rest when the Writer is gone).
  // The sorted form keeps each value until it is complete, since its members move when it closes.
  Writer(ByteSink& sink, Form form);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Form form() const { return form_; }

  void null();
  // Any supported value: bool, integers, floats, texts, std::optional (null when absent),
  // enumerations with json_enum_texts, records with write_json, and ranges of these (arrays).
  template <class T>
  void value(const T& v);

  // Begin a container; it is closed when the returned object goes out of scope.
  [[nodiscard]] ObjectWriter object();
  [[nodiscard]] ArrayWriter array();

  // Insert an already written JSON value as it stands (for example a body written before).
  void raw(std::string_view json_text);

 private:
  friend class ObjectWriter;
  friend class ArrayWriter;

  void write_bool(bool v);
  void write_signed(std::int64_t v);
  void write_unsigned(std::uint64_t v);
  void write_float(double v);
  void write_doubles(std::span<const double> values);  // as an array
  void write_string(std::string_view v);

  void begin_container(bool object);
  void end_container();
  void begin_key(std::string_view key);
  void begin_element();
  void newline_and_indent(std::size_t depth);

  // The buffer: bytes go to pos_, which never passes end_. make_room hands what it holds to the
  // string or the sink, or grows it while a sorted object is open.
  void put(char c) {
    if (pos_ == end_) make_room(1);
    *pos_++ = c;
  }
  void put(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(end_ - pos_)) return put_in_pieces(bytes);
    if (bytes.empty()) return;  // its data() may be null
    std::memcpy(pos_, bytes.data(), bytes.size());
    pos_ += bytes.size();
  }
  void put_in_pieces(std::string_view bytes);
  // At least n bytes free at pos_ (n at most the size the buffer started with).
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - pos_) < n) make_room(n);
    return pos_;
  }
  void make_room(std::size_t n);
  void hand_over(std::size_t size);
  std::size_t offset() const { return static_cast<std::size_t>(pos_ - buffer_.get()); }

  struct Frame {
    bool object;
    std::size_t count;
    std::size_t content_start;  // sorted form: first byte after the opening bracket, as offset()
    std::size_t members_mark;   // sorted form: first of this object's entries in members_
    std::size_t keys_mark;
  };
  struct Member {
    std::size_t key_offset;  // in keys_
    std::size_t key_length;
    std::size_t start;  // the member's opening quote, as offset()
  };

  void sort_members(const Frame& frame);

  std::string* out_ = nullptr;
  ByteSink* sink_ = nullptr;
  std::size_t handed_over_ = 0;
  std::unique_ptr<char[]> buffer_;
  char* pos_ = nullptr;
  char* end_ = nullptr;
  Form form_;
  std::vector<Frame> frames_;
  std::vector<Member> members_;
  std::string keys_;
  std::string scratch_;
  std::vector<std::size_t> order_;
};

class ObjectWriter {
 public:
  explicit ObjectWriter(Writer& w);
  ~ObjectWriter();
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  template <class T>
  ObjectWriter& field(std::string_view key, const T& v) {
    w_.begin_key(key);
    w_.value(v);
    return *this;
  }
  // Left out when absent.
  template <class T>
  ObjectWriter& optional_field(std::string_view key, const std::optional<T>& v) {
    if (v) field(key, *v);
    return *this;
  }
  // Writes the key; write exactly one value through the returned writer next.
  Writer& key(std::string_view key) {
    w_.begin_key(key);
    return w_;
  }

 private:
  Writer& w_;
};

class ArrayWriter {
 public:
  explicit ArrayWriter(Writer& w);
  ~ArrayWriter();
  ArrayWriter(const ArrayWriter&) = delete;
  ArrayWriter& operator=(const ArrayWriter&) = delete;

  template <class T>
  ArrayWriter& element(const T& v) {
    w_.begin_element();
    w_.value(v);
    return *this;
  }
  // Starts an element; write exactly one value through the returned writer next.
  Writer& next() {
    w_.begin_element();
    return w_;
  }

 private:
  Writer& w_;
};

inline ObjectWriter Writer::object() { return ObjectWriter(*this); }
inline ArrayWriter Writer::array() { return ArrayWriter(*this); }

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_double_array : std::false_type {};
template <std::size_t N>
struct is_double_array<std::array<double, N>> : std::true_type {};
}  // namespace detail

template <class T>
void Writer::value(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    write_bool(v);
  } else if constexpr (std::is_integral_v<T>) {
    if constexpr (std::is_signed_v<T>) {
      write_signed(static_cast<std::int64_t>(v));
    } else {
      write_unsigned(static_cast<std::uint64_t>(v));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    write_float(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    write_string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_null_pointer_v<T>) {
    null();
  } else if constexpr (detail::is_optional<T>::value) {
    if (v) {
      value(*v);
    } else {
      null();
    }
  } else if constexpr (JsonEnum<T>) {
    write_string(enum_text(v));
  } else if constexpr (WritableRecord<T>) {
    write_json(*this, v);
  } else if constexpr (detail::is_double_array<T>::value) {
    write_doubles(v);  // a route point: without the bookkeeping of a general array
  } else if constexpr (std::ranges::range<T>) {
    ArrayWriter a(*this);
    for (const auto& e : v) a.element(e);
  } else {
    static_assert(sizeof(T) == 0, "no JSON form for this type: give it a write_json");
  }
}

// Generic documents: objects keep their key order in the pretty and compact forms.
void write_json(Writer& w, const nlohmann::json& v);
void write_json(Writer& w, const nlohmann::ordered_json& v);

// Appends v in the given form to out.
template <class T>
void append(std::string& out, const T& v, Form form) {
  Writer w(out, form);
  w.value(v);
}

// Writes v in the given form to sink, through the Writer's buffer.
template <class T>
void write(ByteSink& sink, const T& v, Form form) {
  Writer w(sink, form);
  w.value(v);
}

template <class T>
std::string serialize(const T& v, Form form) {
  std::string out;
  append(out, v, form);
  return out;
}

// The float form on its own: 12.0, 0.25, 1e16, 1.5e-7; "null" when not finite.
std::string format_float(double v);

// ---------------------------------------------------------------------------------------------
// Reading

// What the next value is, judged by its first byte.
enum class Kind { null, boolean, number, string, array, object, end, other };

// A value kept to be read later, with where it stood in its document.
struct RawValue {
  std::string text;            // the value's bytes
  std::size_t offset = 0;      // where they began in the document
  std::size_t line = 1;        // that place's line
  std::size_t line_start = 0;  // where that line began in the document
  // Whether a value was captured into it (a default one holds none).
  bool captured() const { return !text.empty(); }
};

// Where a streaming Reader's bytes come from.
class ByteSource {
 public:
  // Up to size bytes into buffer: how many, 0 only at the end. A source whose origin fails keeps
  // the error for its owner and ends, so the Reader meets a document cut short.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;

 protected:
  ~ByteSource() = default;
};

class Reader;
template <class T>
concept ReadableRecord = requires(Reader& r, T& v) {
  { read_json(r, v) } -> std::convertible_to<bool>;
};

// A strict reader over a UTF-8 document. It stops at the first error and keeps it; every later
// call then does nothing and returns false (or nothing), so typed readers can go straight on and
// look at ok() or the Result at the end.
class Reader {
 public:
  // Objects and arrays nested deeper than this are refused, so a hostile file cannot exhaust the
  // stack.
  static constexpr std::size_t max_depth = 127;

  // The size in which a streaming Reader takes its bytes.
  static constexpr std::size_t buffer_size = 64 * 1024;

  explicit Reader(std::string_view document);
  // Reads the document from source through a buffer of buffer_size (more only while a captured
  // value or a number is longer), with the same results and positions as from a whole text.
  explicit Reader(ByteSource& source);
  // Reads a captured value; positions in errors are those in its whole document. The value must
  // outlive the Reader.
  explicit Reader(const RawValue& raw);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool ok() const { return !error_.has_value(); }
  // The first error; only when !ok().
  const Error& error() const { return *error_; }
  // Records an error at the last byte consumed, unless there is one already.
  void fail(std::string message);
  // Records an error found elsewhere (by a Reader over a captured value), unless there is one.
  void fail_with(Error error);
  // The error fail() would record now, without recording it: for a record that can only tell
  // later, once another key has said what it is, whether this spot was wrong.
  Error error_here(std::string message) const;

  // The kind of the next value (white space skipped, nothing consumed); end after an error.
  Kind peek();

  // Reads one value into out: bool, integers (range checked), floats (any number), std::string,
  // std::optional (null is absent), enumerations, std::vector (any length), std::array (exactly
  // its size), records with read_json, and generic documents. On an error out may be partly set.
  template <class T>
  bool read(T& out);

  bool skip();
  // Skips the next value and returns where it lies.
  RawValue capture();
  // The end of the document: only white space may follow.
  bool finish();
  // Whether every byte of the document has been consumed (it reads on to tell). After an error:
  // whether the document ended inside what was being read, as a text cut short does, rather than
  // going on with something wrong.
  bool exhausted();

  // Building blocks of read(); `expected` is what a type error says was expected ("u32").
  bool read_string(std::string& out, std::string_view expected = "a string");
  bool read_bool(bool& out);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected);
  bool read_float(double& out, std::string_view expected = "f64");
  // Reads null when it comes next and says whether it did.
  bool read_null_if_present();
  // Reads one of the texts of an enumeration; the index of the text that matched.
  std::optional<std::size_t> read_variant(std::span<const std::string_view> texts);

 private:
  friend class ObjectReader;
  friend class ArrayReader;
  friend struct GenericAccess;

  struct Number {
    enum class Type { unsigned_int, negative_int, floating } type;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
    // Takes the integer of this magnitude and sign when one of the two integer types holds it;
    // false when it is to be a float.
    bool set_integer(std::uint64_t magnitude, bool negative);
  };

  // The next byte, -1 at the end.
  int peek_byte() {
    if (pos_ < end_ || refill()) return static_cast<unsigned char>(data_[pos_]);
    return -1;
  }
  // The same after white space.
  int peek_after_space() {
    if (pos_ < end_) {
      const auto c = static_cast<unsigned char>(data_[pos_]);
      if (c > ' ') return c;
    }
    return skip_space();
  }
  int skip_space();
  // The same within the bytes at hand: -1 at their end.
  int skip_space_in_window();
  // Reads an array of exactly count numbers when it lies whole in the window, as read_float
  // would; otherwise consumes nothing and says false, so that the full reading can say what is
  // wrong or wait for more bytes.
  bool read_floats_in_window(double* out, std::size_t count);
  // The document offset of the next byte to consume.
  std::size_t offset() const { return base_ + pos_; }
  // Brings the next bytes into the window once everything in it is consumed; false at the end.
  bool refill();
  void fail_peek(std::string message);  // at the byte that would be consumed next
  void fail_at(std::size_t consumed, std::string message);
  Error error_at(std::size_t consumed, std::string message) const;
  bool type_error(std::string_view expected);
  bool parse_string(std::string& out);
  bool parse_number(Number& out);
  bool parse_plain_number(Number& out);
  bool parse_ident(std::string_view rest);
  // Consumes the opening bracket of an object or array within the nesting limit, or fails.
  bool open_container(char bracket, std::string_view expected);
  // Consumes the closing bracket; false, for the container's open flag.
  bool close_container();
  bool read_number(Number& out, std::string_view expected);
  bool skip_value();
  std::string unexpected_text(const Number& n) const;

  // The window: the bytes of the document from offset base_ on that are at hand, consumed up to
  // pos_. A whole text is one window; a source's bytes pass through buffer_.
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t base_ = 0;
  ByteSource* source_ = nullptr;
  std::string buffer_;
  // The document offset from which the window keeps its bytes (a value being captured, a number
  // being read), or none.
  std::size_t keep_ = SIZE_MAX;
  // Line feeds only stand in white space where a document can be read, so white space alone
  // counts lines: the line feeds skipped so far and where the line after the last one begins.
  std::size_t lines_ = 0;
  std::size_t line_start_ = 0;
  std::size_t depth_ = 0;
  std::optional<Error> error_;
  std::string scratch_;
};

// Reads the members of one object. The keys come in any order; a key the caller does not read is
// skipped with its whole value; reading a key a second time is "duplicate field".
class ObjectReader {
 public:
  // Consumes the opening brace, or fails with "invalid type: ..., expected <expected>".
  ObjectReader(Reader& r, std::string_view expected);
  ObjectReader(const ObjectReader&) = delete;
  ObjectReader& operator=(const ObjectReader&) = delete;

  // The next key (valid until the next call), or nothing once the closing brace is consumed or
  // after an error.
  std::optional<std::string_view> next();
  // The reader, positioned at the current key's value; refuses a key read before.
  Reader& value();
  // The same without the duplicate check, for generic documents (the last value wins there).
  Reader& any_value();
  template <class T>
  bool read(T& out) {
    Reader& r = value();
    return r.ok() && r.read(out);
  }

  bool seen(std::string_view key) const;
  // After next() gave nothing: "missing field `k`" for the first of keys not seen.
  bool require(std::initializer_list<std::string_view> keys);
  // "missing field `k`"
  bool missing(std::string_view key);

 private:
  void settle();  // skips a value the caller left unread
  bool colon();

  Reader& r_;
  bool open_ = false;
  bool first_ = true;
  bool key_pending_ = false;           // a key was read, its value not yet
  std::size_t value_start_ = SIZE_MAX;  // where value() left the reader (document offset)
  std::string key_;
  std::vector<std::string> seen_;
};

// Reads the elements of one array:  ArrayReader a(r, "a sequence"); while (a.next()) r.read(x);
class ArrayReader {
 public:
  ArrayReader(Reader& r, std::string_view expected);
  ArrayReader(const ArrayReader&) = delete;
  ArrayReader& operator=(const ArrayReader&) = delete;

  // True when an element follows (read it from the reader; one left unread is skipped); false
  // once the closing bracket is consumed or after an error.
  bool next();
  std::size_t count() const { return count_; }
  // The closing bracket must come now ("trailing characters" otherwise).
  bool close();

 private:
  Reader& r_;
  bool open_ = false;
  std::size_t count_ = 0;
  std::size_t element_start_ = SIZE_MAX;  // document offset
};

// Generic documents: integers stay integers, other numbers become floats; a repeated key keeps
// its first place and its last value.
bool read_json(Reader& r, nlohmann::json& out);
bool read_json(Reader& r, nlohmann::ordered_json& out);

// Declarative record readers.
template <class T>
struct Field {
  std::string_view key;
  T& target;
  bool required;
};
// A key that must be present.
template <class T>
Field<T> required(std::string_view key, T& target) {
  return {key, target, true};
}
// A key that may be missing: the target keeps the value it had (its default).
template <class T>
Field<T> defaulted(std::string_view key, T& target) {
  return {key, target, false};
}

// Reads an object with the given fields, in the record's key order; other keys are skipped.
template <class... T>
bool read_object(Reader& r, std::string_view expected, Field<T>... fields) {
  ObjectReader obj(r, expected);
  while (auto key = obj.next()) {
    (void)((fields.key == *key && (obj.read(fields.target), true)) || ...);
  }
  if (!r.ok()) return false;
  (void)((fields.required && !obj.seen(fields.key) && (obj.missing(fields.key), true)) || ...);
  return r.ok();
}

namespace detail {
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_signed_v<T>) {
    switch (sizeof(T)) {
      case 1: return "i8";
      case 2: return "i16";
      case 4: return "i32";
      default: return "i64";
    }
  } else {
    switch (sizeof(T)) {
      case 1: return "u8";
      case 2: return "u16";
      case 4: return "u32";
      default: return "u64";
    }
  }
}
std::string tuple_name(std::size_t size);
}  // namespace detail

template <class T>
bool Reader::read(T& out) {
  if (!ok()) return false;
  if constexpr (std::is_same_v<T, bool>) {
    return read_bool(out);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    std::int64_t v = 0;
    if (!read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                     detail::integer_name<T>())) {
      return false;
    }
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    std::uint64_t v = 0;
    if (!read_unsigned(v, std::numeric_limits<T>::max(), detail::integer_name<T>())) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_floating_point_v<T>) {
    double v = 0;
    if (!read_float(v, sizeof(T) == 4 ? "f32" : "f64")) return false;
    out = static_cast<T>(v);
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(out);
  } else if constexpr (detail::is_optional<T>::value) {
    if (read_null_if_present()) {
      out.reset();
      return true;
    }
    if (!ok()) return false;
    return read(out.emplace());
  } else if constexpr (JsonEnum<T>) {
    const auto entries = json_enum_texts(out);
    std::array<std::string_view, std::tuple_size_v<std::remove_cvref_t<decltype(entries)>>> texts{};
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = entries[i].text;
    auto index = read_variant(texts);
    if (!index) return false;
    out = entries[*index].value;
    return true;
  } else if constexpr (ReadableRecord<T>) {
    return read_json(*this, out) && ok();
  } else if constexpr (detail::is_vector<T>::value) {
    out.clear();
    ArrayReader a(*this, "a sequence");
    if constexpr (std::is_trivially_copyable_v<typename T::value_type>) {
      // A long list of plain values (a route's points) gathers in a vector this thread keeps for
      // the next one, so it grows in memory already touched and lands in one allocation of its
      // size, not in a chain of ever larger ones.
      thread_local T gathered;
      thread_local bool in_use = false;
      if (!in_use) {
        in_use = true;
        gathered.clear();
        while (a.next()) read(gathered.emplace_back());
        out.assign(gathered.begin(), gathered.end());
        in_use = false;
        return ok();
      }
    }
    while (a.next()) read(out.emplace_back());
    return ok();
  } else if constexpr (detail::is_std_array<T>::value) {
    if constexpr (std::is_same_v<typename T::value_type, double>) {
      // A route point: straight from the window when it lies there whole.
      if (read_floats_in_window(out.data(), out.size())) return true;
    }
    static const std::string name = detail::tuple_name(std::tuple_size_v<T>);
    ArrayReader a(*this, name);
    for (auto& e : out) {
      if (!a.next()) {
        if (ok()) fail("invalid length " + std::to_string(a.count()) + ", expected " + name);
        return false;
      }
      read(e);
    }
    return a.close();
  } else {
    static_assert(sizeof(T) == 0, "no JSON reader for this type: give it a read_json");
  }
}

// Reads a whole document as T: one value, then only white space.
template <class T>
Result<T> parse(Reader& r) {
  T value{};
  r.read(value);
  r.finish();
  if (!r.ok()) return tl::unexpected(r.error());
  return value;
}
template <class T>
Result<T> parse(std::string_view text) {
  Reader r(text);
  return parse<T>(r);
}
template <class T>
Result<T> parse(ByteSource& source) {
  Reader r(source);
  return parse<T>(r);
}

// A document that is one array, read as parse<std::vector<T>> reads it (the same values, the
// same errors), and what a document cut short still holds.
template <class T>
struct ListReading {
  Result<std::vector<T>> list;
  // When the document ended inside the array (Reader::exhausted): the elements read whole before
  // that end. Empty for a whole document and for one that is wrong before its end.
  std::vector<T> before_cut;
};

template <class T>
ListReading<T> parse_list(Reader& r) {
  std::vector<T> items;
  if (r.ok()) {
    ArrayReader a(r, "a sequence");
    while (a.next()) {
      if (!r.read(items.emplace_back())) items.pop_back();  // not read whole
    }
  }
  r.finish();
  if (r.ok()) return {std::move(items), {}};
  ListReading<T> reading{tl::unexpected(r.error()), {}};
  if (r.exhausted()) reading.before_cut = std::move(items);
  return reading;
}
template <class T>
ListReading<T> parse_list(std::string_view text) {
  Reader r(text);
  return parse_list<T>(r);
}

}  // namespace quobe::json
