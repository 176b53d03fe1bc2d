#pragma once
// The one thing the code tables need of the window's text tree: the text of a
// key, given as its dotted path ("trtc_native_error.failed"), in the tree's
// own language. The tree of the window's current locale answers, so the
// caller decides the language by handing in the current tree.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

struct TextLookup {
    // A template parameter by name: {"device", "Speaker"}.
    using Param = std::pair<std::string_view, std::string>;

    virtual ~TextLookup() = default;
    // The text of the key at `dottedPath`, or nothing when that path is no key
    // or holds a template.
    virtual std::optional<std::string> lookup(std::string_view dottedPath) const = 0;
    // The template at `dottedPath` with its parameters filled in, or nothing
    // when that path is no key or the parameters do not fit it. This default
    // fills "{name}" placeholders of the text lookup() gives.
    virtual std::optional<std::string> format(std::string_view dottedPath, const std::vector<Param>& params) const {
        std::optional<std::string> text = lookup(dottedPath);
        if (!text) return std::nullopt;
        for (const auto& [name, value] : params) {
            const std::string placeholder = "{" + std::string(name) + "}";
            for (std::size_t at = text->find(placeholder); at != std::string::npos;
                 at = text->find(placeholder, at + value.size())) {
                text->replace(at, placeholder.size(), value);
            }
        }
        return text;
    }
};

}  // namespace app
