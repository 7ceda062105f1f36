// The forms a punctuation dictionary gives each token it holds: its first
// form and its second (for a quotation mark, the opening and the closing
// one). It is the type of the public PunctuationMap's map, so that the
// passes and the registry read a dictionary without knowing the public
// class built on top of them. Internal to the library; not installed.
#ifndef DETOKEN_PASSES_MARK_FORMS_H_
#define DETOKEN_PASSES_MARK_FORMS_H_

#include <map>
#include <string>
#include <utility>

namespace decoder_detokenizer {

using PunctuationForms = std::map<std::string, std::pair<std::string, std::string>>;

}  // namespace decoder_detokenizer

#endif  // DETOKEN_PASSES_MARK_FORMS_H_
