#include "optimize/request_material.h"

#include <string>

namespace optimize {

namespace {

using stages::ClassifiedText;

// A request longer than this is not a one-line instruction before (or after) a text.
constexpr std::size_t request_limit = 400;

// Word beginnings that ask for a translation or a correction, lower case, with
// and without Turkish letters. "düzelt" also catches "kodu düzelt": the code
// is then kept whole, which it is anyway.
const char32_t* const request_stems[] = {
    U"çevir", U"cevir", U"tercüme", U"tercume", U"translat", U"düzelt", U"duzelt", U"redakte",
    U"yazım", U"yazim", U"imla", U"noktalama", U"dil bilgisi", U"dilbilgisi", U"proofread",
};

// "çevirmen" (a translator) is no request to translate.
bool names_a_translator(const std::u32string& lowered, std::size_t stem_end)
{
    return lowered.compare(stem_end, 3, U"men") == 0;
}

// True when a word of [start, end) begins with one of the request stems.
bool asks_for_translation_or_correction(const ClassifiedText& text, std::size_t start, std::size_t end)
{
    std::u32string lowered;
    for (std::size_t position = start; position < end; ++position) {
        lowered.push_back(stages::small_letter(text.at(position)));
    }
    for (const char32_t* stem : request_stems) {
        for (std::size_t found = lowered.find(stem); found != std::u32string::npos;
             found = lowered.find(stem, found + 1)) {
            bool word_start = found == 0 || !text.is_word(start + found - 1);
            if (word_start && !names_a_translator(lowered, found + std::char_traits<char32_t>::length(stem))) {
                return true;
            }
        }
    }
    return false;
}

std::size_t skip_spaces(const ClassifiedText& text, std::size_t position)
{
    while (text.is_space(position)) {
        ++position;
    }
    return position;
}

// The start of the first blank line at or after `position`, or the text's size.
std::size_t blank_line_from(const ClassifiedText& text, std::size_t position)
{
    for (std::size_t newline = text.characters.find(U'\n', position); newline != std::u32string::npos;
         newline = text.characters.find(U'\n', newline + 1)) {
        std::size_t next = newline + 1;
        while (text.at(next) == ' ' || text.at(next) == '\t' || text.at(next) == '\r') {
            ++next;
        }
        if (text.at(next) == '\n') {
            return newline;
        }
    }
    return text.size();
}

// Where the opening request ends: at a colon with a blank after it on the
// first line (the colon goes with the text, so that the rules, which drop a
// request's closing mark, cannot run the request into it), else at the first
// blank line.
std::size_t opening_request_end(const ClassifiedText& text, std::size_t start)
{
    std::size_t line_end = text.characters.find(U'\n', start);
    if (line_end == std::u32string::npos) {
        line_end = text.size();
    }
    for (std::size_t position = start; position < line_end; ++position) {
        if (text.at(position) == ':' && text.is_space(position + 1)) {
            return position;
        }
    }
    return blank_line_from(text, start);
}

bool opening_request(const ClassifiedText& text, MaterialRange& range)
{
    std::size_t start = skip_spaces(text, 0);
    std::size_t end = opening_request_end(text, start);
    std::size_t material = text.at(end) == ':' ? end : skip_spaces(text, end);
    if (end - start > request_limit || skip_spaces(text, material + 1) >= text.size() ||
        !asks_for_translation_or_correction(text, start, end)) {
        return false;
    }
    range = {material, text.size()};
    return true;
}

// The start of the last paragraph, when there is more than one.
bool last_paragraph_start(const ClassifiedText& text, std::size_t& start)
{
    std::size_t found = text.size();
    for (std::size_t blank = blank_line_from(text, 0); blank < text.size(); blank = blank_line_from(text, blank + 1)) {
        std::size_t next = skip_spaces(text, blank);
        if (next < text.size()) {
            found = next;
        }
    }
    start = found;
    return found < text.size();
}

bool closing_request(const ClassifiedText& text, MaterialRange& range)
{
    std::size_t request = 0;
    if (!last_paragraph_start(text, request) || text.size() - request > request_limit ||
        !asks_for_translation_or_correction(text, request, text.size())) {
        return false;
    }
    std::size_t material = skip_spaces(text, 0);
    std::size_t end = request;
    while (end > material && text.is_space(end - 1)) {
        --end;
    }
    range = {material, end};
    return end > material;
}

}  // namespace

bool find_request_material(const ClassifiedText& text, MaterialRange& range)
{
    return opening_request(text, range) || closing_request(text, range);
}

}  // namespace optimize
