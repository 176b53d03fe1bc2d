#pragma once
// The one thing the code tables need of the window's text tree: the text of a
// key, given as its dotted path ("trtc_native_error.failed"), in the tree's
// own language. The tree of the window's current locale answers, so the
// caller decides the language by handing in the current tree.
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct TextLookup {
    virtual ~TextLookup() = default;
    // The text of the key at `dottedPath`, or nothing when that path is no key.
    virtual std::optional<std::string> lookup(std::string_view dottedPath) const = 0;
};

}  // namespace app
