// The Chinese pass: token spaces dropped (one kept between two Latin
// words), each ASCII mark token written in its dictionary form, quotation
// marks paired within the line. Internal to the library; not installed.
#ifndef DETOKEN_PASS_CHINESE_H_
#define DETOKEN_PASS_CHINESE_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "passes/mark_forms.h"
#include "scan/kernels.h"
#include "scan/text_scan.h"
#include "steps/token_ranges.h"

namespace decoder_detokenizer {

// Index of each of the nine mark tokens of the Chinese pass, -1 for other
// bytes.
inline constexpr int kMarkCount = ZhMarks::kCount;
inline constexpr int kDoubleQuote = 7;
inline constexpr int kSingleQuote = 8;
inline constexpr char kMarks[kMarkCount] = {',', '.', '?', '!', ';', '(', ')', '"', '\''};

constexpr std::array<signed char, 256> MakeMarkTable() {
  std::array<signed char, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int k = 0; k < kMarkCount; ++k) {
    table[static_cast<unsigned char>(kMarks[k])] = static_cast<signed char>(k);
  }
  return table;
}

inline constexpr std::array<signed char, 256> kMarkTable = MakeMarkTable();

// The dictionary forms of the nine marks, each looked up once, when it is
// first needed, so that tokens need no string-keyed lookup. A missing key
// gives empty forms.
class ZhMarkForms {
 public:
  explicit ZhMarkForms(const PunctuationForms& punctuation) : punctuation_(punctuation) {}
  ZhMarkForms(const ZhMarkForms&) = delete;
  ZhMarkForms& operator=(const ZhMarkForms&) = delete;

  const std::string& First(int k) const { return Forms(k).first; }
  const std::string& Second(int k) const { return Forms(k).second; }

 private:
  const std::pair<std::string, std::string>& Forms(int k) const {
    if (forms_[k] == nullptr) {
      const auto it = punctuation_.find(std::string(1, kMarks[k]));
      forms_[k] = it == punctuation_.end() ? &empty_ : &it->second;
    }
    return *forms_[k];
  }

  const PunctuationForms& punctuation_;
  const std::pair<std::string, std::string> empty_;
  mutable const std::pair<std::string, std::string>* forms_[kMarkCount] = {};
};

// The forms of mark for a kernel: quotation marks alternate, the others
// keep their first form.
template <typename Forms>
void SetForms(const Forms& forms, int mark, ZhMarks& marks) {
  const bool paired = mark == kDoubleQuote || mark == kSingleQuote;
  marks.form[mark][0] = &forms.First(mark);
  marks.form[mark][1] = paired ? &forms.Second(mark) : marks.form[mark][0];
}

// AppendZh through a vector kernel, which writes every token itself and
// stops only at a mark whose form it lacks or has no room for.
template <typename Forms>
void AppendZhScanned(const Forms& forms, const char* begin, const char* end, std::string& out,
                     const ScanKernels& scans) {
  // Room for the first forms before the dropped spaces pay for them, so
  // that a line seldom stops the kernel to grow.
  const std::size_t length = static_cast<std::size_t>(end - begin);
  char* w = Extend(out, length + length / 8 + kScanSlack);
  const char* limit = out.data() + out.size();
  ZhMarks marks;
  marks.index = kMarkTable.data();
  // Forms at hand are all set at once; the kernel then runs to the line's
  // end. ZhMarkForms looks each up on first use, as the reference does.
  if constexpr (!std::is_same_v<Forms, ZhMarkForms>) {
    for (int mark = 0; mark < kMarkCount; ++mark) SetForms(forms, mark, marks);
  }
  const char* p = begin;
  for (;;) {
    const ScanResult scanned = scans.zh_copy(begin, p, end, w, limit, marks);
    p = scanned.p;
    w = scanned.w;
    if (p == end) break;
    const int mark = kMarkTable[static_cast<unsigned char>(*p)];
    if (marks.form[mark][0] == nullptr) SetForms(forms, mark, marks);
    const std::string& form = *marks.form[mark][marks.count[mark] % 2];
    const std::size_t needed = form.size() + static_cast<std::size_t>(end - p + kScanSlack);
    if (static_cast<std::size_t>(limit - w) < needed) {
      // As below: half the line's length to spare.
      const std::size_t at = static_cast<std::size_t>(w - out.data());
      out.resize(at + needed + static_cast<std::size_t>(end - begin) / 2);
      w = &out[at];
      limit = out.data() + out.size();
    }
    if (form.size() > kZhFormInKernel) {  // the kernel leaves long forms
      std::memcpy(w, form.data(), form.size());
      w += form.size();
      ++marks.count[mark];
      ++p;
    }
  }
  Shrink(out, w);
}

// Appends the Chinese running text of the tokens in [begin, end) to out in
// one pass: tokens are found and copied in place. With scans, a vector
// kernel does it; without, this loop looks at every token (the reference).
template <typename Forms>
void AppendZh(const Forms& forms, const char* begin, const char* end, std::string& out,
              const ScanKernels* scans = ActiveScans(), [[maybe_unused]] RangeRecord* record = nullptr) {
  if (scans != nullptr) {
    AppendZhScanned(forms, begin, end, out, *scans);
    return;
  }
  // Ordinary tokens and the spaces between them never take more bytes than
  // the input they come from; only a dictionary form can, so room is checked
  // when one is written.
  char* w = Extend(out, static_cast<std::size_t>(end - begin));
  const char* limit = out.data() + out.size();
  std::uint64_t double_quotes = 0;
  std::uint64_t single_quotes = 0;
  bool previous_ends_in_letter = false;
  const char* p = begin;
  while (p != end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    const int mark = p + 1 == end || p[1] == ' ' ? kMarkTable[static_cast<unsigned char>(*p)] : -1;
    if (mark < 0) {
      if (previous_ends_in_letter && IsAsciiLetter(*p)) *w++ = ' ';
      CopyTokenScalar(p, end, w, limit);
      previous_ends_in_letter = IsAsciiLetter(p[-1]);
      continue;
    }
    const std::string* form = &forms.First(mark);
    if (mark == kDoubleQuote) {
      if (double_quotes++ % 2 == 1) form = &forms.Second(mark);
    } else if (mark == kSingleQuote) {
      if (single_quotes++ % 2 == 1) form = &forms.Second(mark);
    }
    ++p;
    const std::size_t needed = form->size() + static_cast<std::size_t>(end - p);
    if (static_cast<std::size_t>(limit - w) < needed) {
      // Half the line's length to spare, so that a line of many marks
      // resizes a few times, not once per mark.
      const std::size_t at = static_cast<std::size_t>(w - out.data());
      out.resize(at + needed + static_cast<std::size_t>(end - begin) / 2);
      w = &out[at];
      limit = out.data() + out.size();
    }
    std::memcpy(w, form->data(), form->size());
    w += form->size();
    previous_ends_in_letter = false;
  }
  Shrink(out, w);
}

// The Chinese line steps after the removal of line breaks, appended to out.
template <typename Forms>
void AppendChineseLine(const Forms& forms, const char* begin, const char* end, std::string& out,
                       const ScanKernels* scans = ActiveScans(), [[maybe_unused]] RangeRecord* record = nullptr) {
  if (IsSpaces(begin, end) || IsMarkup(begin, end)) {
    out.append(begin, end);
  } else {
    AppendZh(forms, begin, end, out, scans);
  }
}

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PASS_CHINESE_H_
