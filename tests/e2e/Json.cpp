/*
 * Parses JSON text by recursive descent: one reader moves a single position forward over a view of
 * the text and builds nested values. Document starts Value at depth 0, Value picks a branch from
 * the first character, and the object and array branches call Value again one level deeper. A
 * failure at any level comes back as an empty optional and is passed straight up, so one fault
 * rejects the whole text. The reader lives only within one ParseJson call, so the caller's text
 * has to stay valid just that long.
 */
#include "tests/e2e/Json.h"

#include <windows.h>

#include <cstdlib>

namespace e2e {

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Json> Document() {
        auto value = Value(0);
        SkipSpace();
        // The position must have reached the end: "1 2" gives the value 1 with the position at 2
        // of 3, and is refused.
        if (!value || at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }
    // On a mismatch only white space is consumed, so a caller can try one character and then
    // another, as the array branch does with ',' and then ']'.
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // What follows the word is not looked at here: "truex" yields true and leaves the x, which the
    // caller then refuses.
    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    std::optional<Json> Value(int depth) {
        // Bounds the recursion, so that deeply nested text fails to parse instead of exhausting
        // the stack; depth 64 is the last one accepted.
        if (depth > 64) return std::nullopt;
        SkipSpace();
        if (at_ >= text_.size()) return std::nullopt;
        const char c = text_[at_];
        if (c == '{') return ObjectValue(depth);
        if (c == '[') return ArrayValue(depth);
        if (c == '"') {
            auto s = StringValue();
            if (!s) return std::nullopt;
            return Json{*s};
        }
        if (Word("true")) return Json{true};
        if (Word("false")) return Json{false};
        if (Word("null")) return Json{nullptr};
        return NumberValue();
    }

    std::optional<Json> ObjectValue(int depth) {
        ++at_;
        auto object = std::make_shared<Json::Object>();
        // The empty object is settled before the loop, so a key is required after every comma and
        // {"a":1,} fails.
        if (Take('}')) return Json{object};
        do {
            SkipSpace();
            auto key = StringValue();
            if (!key || !Take(':')) return std::nullopt;
            auto value = Value(depth + 1);
            if (!value) return std::nullopt;
            std::string narrowKey(key->begin(), key->end());  // the report's keys are ASCII
            // A key that occurs twice makes emplace report false and fails the parse, rather than
            // one value silently winning.
            if (!object->emplace(narrowKey, std::move(*value)).second) return std::nullopt;
        } while (Take(','));
        if (!Take('}')) return std::nullopt;
        return Json{object};
    }

    std::optional<Json> ArrayValue(int depth) {
        ++at_;
        auto array = std::make_shared<Json::Array>();
        if (Take(']')) return Json{array};
        do {
            auto value = Value(depth + 1);
            if (!value) return std::nullopt;
            array->push_back(std::move(*value));
        } while (Take(','));
        if (!Take(']')) return std::nullopt;
        return Json{array};
    }

    // Gathers the longest run of number characters and lets strtod judge it: it must use the whole
    // run, so "1-2" fails because strtod stops after the 1. The copy gives strtod the terminating
    // zero that a view lacks.
    std::optional<Json> NumberValue() {
        const size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') ++at_;
        while (at_ < text_.size() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
                                      text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
            ++at_;
        if (at_ == start) return std::nullopt;
        const std::string number(text_.substr(start, at_ - start));
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (end != number.c_str() + number.size()) return std::nullopt;
        return Json{value};
    }

    std::optional<std::wstring> StringValue() {
        if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
        ++at_;
        std::string utf8;
        std::wstring out;
        // Plain bytes are collected and converted together, since a UTF-8 character may span
        // several of them. Malformed UTF-8 fails; an empty run succeeds early because
        // MultiByteToWideChar refuses a length of zero.
        const auto flush = [&]() -> bool {
            if (utf8.empty()) return true;
            const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                                   static_cast<int>(utf8.size()), nullptr, 0);
            if (length <= 0) return false;
            std::wstring wide(static_cast<size_t>(length), L'\0');
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                length);
            out += wide;
            utf8.clear();
            return true;
        };
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') return flush() ? std::optional(out) : std::nullopt;
            // Without the cast, bytes from 0x80 up would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                utf8 += c;
                continue;
            }
            // The bytes before the escape go out first, which keeps the characters in order.
            if (!flush() || at_ >= text_.size()) return std::nullopt;
            const char e = text_[at_++];
            switch (e) {
                case '"': out += L'"'; break;
                case '\\': out += L'\\'; break;
                case '/': out += L'/'; break;
                case 'b': out += L'\b'; break;
                case 'f': out += L'\f'; break;
                case 'n': out += L'\n'; break;
                case 'r': out += L'\r'; break;
                case 't': out += L'\t'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return std::nullopt;
                    const std::string hex(text_.substr(at_, 4));
                    char* end = nullptr;
                    const unsigned long unit = std::strtoul(hex.c_str(), &end, 16);
                    // All four characters must be used: for "12G4" strtoul stops after two, and
                    // the string is refused.
                    if (end != hex.c_str() + 4) return std::nullopt;
                    out += static_cast<wchar_t>(unit);
                    at_ += 4;
                    break;
                }
                default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t at_ = 0;
};

}  // namespace

std::optional<Json> ParseJson(std::string_view text) { return Reader(text).Document(); }

}  // namespace e2e
