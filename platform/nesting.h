#pragma once
// How deeply a document from outside may nest. Every reader of such a
// document (property lists, JSON) counts the depth itself as it parses and
// refuses the document at the first level past the cap, so nothing that
// recurses over the value afterwards (copying it, freeing it, comparing it)
// can overflow a thread's stack. The count is the parser's own: a second
// reader that guessed the depth beforehand would have to agree with the
// parser on every corner of the syntax, and one corner it missed would be
// enough to get a deep document past it.
#include <cstddef>

namespace Nesting {

// Far deeper than any real property list or JSON document, shallow enough
// for what recurses over the value on a small worker stack (512 KB on macOS).
constexpr size_t kMaxDepth = 256;

}  // namespace Nesting
