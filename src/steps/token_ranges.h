// Where each token of a line went in its running text: the one mechanism
// that every pass and step shares to tell it. Internal to the library; not
// installed.
//
// A line goes through steps that rewrite it in place (line breaks removed,
// subword pieces joined, the Penn Treebank convention or a tokenizer's
// escapes undone) and then through a pass that writes its output. Beside
// the line, the record keeps which token of the line as given each byte of
// the working line came from (its origin), and the steps move the origins
// with the bytes. The pass reports each unit it writes: the bytes of the
// working line it read and the bytes of the output it wrote for them. A
// unit whose output is its input's bytes (spaces aside) gives each byte to
// its origin; any other (a mark written as its dictionary form, a quote as
// an opening or closing one) gives its output to the token it came from.
//
// Every pass's line function takes a trailing RangeRecord* (null: no
// record, and the pass runs as it always does). Given one, the pass runs
// its own byte-by-byte loop (its callers pass no kernels then, but to a
// pass whose line is one unit, as the classic English one), gives the
// escape and line-break steps record->origins(begin), and reports each
// unit it writes with Unit, in the order of the line: a token, or a run of
// tokens it writes as they are; a unit's output may hold the spaces the
// pass wrote around its tokens. A blank or markup line is one unit, the
// whole line as it is.
#ifndef DETOKEN_STEPS_TOKEN_RANGES_H_
#define DETOKEN_STEPS_TOKEN_RANGES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace decoder_detokenizer {

// A range [first, second) of bytes of a line's running text, counted from
// the line's first output byte.
using TextRange = std::pair<std::size_t, std::size_t>;

class RangeRecord {
 public:
  // The origin of a byte that is no token's: a space between tokens, or a
  // byte that a step wrote for none.
  static constexpr std::uint32_t kNoToken = UINT32_MAX;

  // Starts a line: [begin, end) as the door gave it (without its line
  // feed), whose running text will start at out_begin of the output. Its
  // tokens are its runs of bytes other than the space, numbered from 0.
  // With unchanged, no step will rewrite the line (it holds nothing a step
  // rewrites): origins(p) is then null, and the record reads each byte's
  // origin off the line itself, where it needs one, instead of writing one
  // a byte.
  void Start(const char* begin, const char* end, std::size_t out_begin, bool unchanged = false);

  // The number of tokens of the line as given.
  std::size_t tokens() const { return tokens_; }

  // The origin of each byte of the working line, which begins where the
  // line as given began (steps rewrite it in place and never grow it):
  // origins(p)[0] for the byte at p. A step is given the origins of the
  // bytes it rewrites, aligned with them, and knows nothing else of the
  // record: one that moves a byte moves its origin with it (MoveByte), one
  // that writes a byte for a sequence gives it the sequence's first origin.
  std::uint32_t* origins(const char* p) { return unchanged_ ? nullptr : origins_.data() + (p - line_); }
  std::uint32_t origin(const char* p) const {
    MakeOrigins();
    return origins_[static_cast<std::size_t>(p - line_)];
  }
  void MoveByte(char* to, const char* from) {
    *to = *from;
    *origins(to) = origin(from);
  }

  // For a pass: the bytes [from, to) of the working line were written as
  // out[out_begin, out_end). Units come in the order of the line and do not
  // overlap; a space between them is one the pass wrote.
  void Unit(const char* from, const char* to, std::size_t out_begin, std::size_t out_end) {
    units_.push_back({static_cast<std::size_t>(from - line_), static_cast<std::size_t>(to - line_), out_begin,
                      out_end});
  }

  // Ends the line: out holds its running text from out_begin on. Sets
  // ranges to one range a token of the line as given, in order: the bytes
  // its units gave it, or, for a token that wrote nothing, an empty range
  // where it would have stood (after the token before it).
  void Finish(const std::string& out, std::vector<TextRange>& ranges) const;

 private:
  struct UnitRecord {
    std::size_t from, to;           // in the working line
    std::size_t out_begin, out_end;  // in the output
  };

  // A run of output bytes that a token's bytes became.
  struct Run {
    std::uint32_t token;
    std::size_t begin, end;  // in the output
  };

  // Whether the unit's output is its input's bytes, spaces aside; if so,
  // runs_ holds the runs of bytes that each token gave.
  bool Verbatim(const UnitRecord& unit, const std::string& out) const;
  // The same for a unit of an unchanged line, token by token, whose first
  // token is first: false also where a token's bytes are not next in the
  // output whole (Verbatim then decides).
  bool VerbatimTokens(const UnitRecord& unit, const std::string& out, std::uint32_t first) const;
  // Writes the origins of the line as given, once (Start for a line that
  // steps may rewrite, else the first that needs them); returns the number
  // of tokens.
  std::uint32_t MakeOrigins() const;

  const char* line_ = nullptr;
  std::size_t size_ = 0;
  std::size_t out_begin_ = 0;
  std::size_t tokens_ = 0;
  bool unchanged_ = false;
  mutable bool origins_made_ = false;
  mutable std::vector<std::uint32_t> origins_;
  std::vector<UnitRecord> units_;
  mutable std::vector<Run> runs_;  // Verbatim's, kept from line to line
};

// The ranges after a step rewrote the bytes [at, at + before) of a line's
// running text as after bytes (the capital of its first letter): the
// ranges after them move, the one that holds them grows or shrinks.
void ResizeRanges(std::vector<TextRange>& ranges, std::size_t at, std::size_t before, std::size_t after);

// The same for rewrites made one after another in the order of their place
// (the capital of each line's first letter, where a text holds line
// feeds): Rewrite for each, its at in the text with the rewrites before it
// made, then Finish. Each offset moves once, however many rewrites there
// are; the ranges must be in order and apart, as Finish gives them.
class RangesThatFollow {
 public:
  explicit RangesThatFollow(std::vector<TextRange>& ranges) : ranges_(&ranges) {}
  void Rewrite(std::size_t at, std::size_t before, std::size_t after);
  void Finish();

 private:
  // Offset k of the ranges, first and second of each in turn.
  std::size_t& Offset(std::size_t k);

  std::vector<TextRange>* ranges_;
  std::size_t next_ = 0;   // the offsets before it are moved
  std::size_t shift_ = 0;  // what the rewrites so far added, modulo 2^64
};

// --- the running text as characters, as the doors that count them give it
//
// Each well-formed UTF-8 sequence is one character, and each maximal
// ill-formed subpart (the longest start of a sequence that could still
// have become one, or else a single byte; Python's "replace" decoder reads
// them so) is one U+FFFD, which is what it becomes.

// Rewrites ranges, byte offsets into the text [begin, end) in order, as
// offsets in characters, in one walk over the text. An offset inside a
// character counts it: a character split between two tokens is the
// first's. Returns whether the text is well-formed UTF-8.
bool RangesInCharacters(const char* begin, const char* end, std::vector<TextRange>& ranges);

// Appends the text [begin, end) to out with each ill-formed subpart as
// U+FFFD.
void AppendWellFormed(const char* begin, const char* end, std::string& out);

}  // namespace decoder_detokenizer

#endif  // DETOKEN_STEPS_TOKEN_RANGES_H_
