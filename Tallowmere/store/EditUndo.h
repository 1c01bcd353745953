#pragma once

// Taking back one edit of the office document after other code changed the document too.

namespace lnh {

struct OfficeState;

namespace store {

// Takes back the edit that turned `before` into `after` from `now`, the document as it is since:
// what the edit changed goes back to what it was, wherever nothing changed it after the edit; what
// other code changed meanwhile stays. The document is compared part by part: a member of a record
// that only the edit changed is put back even when another member of the same record changed
// since; a record in a list is matched by its id, so that records others added, removed or
// changed in that list stay as they are, a record the edit added goes (unless changed since) and
// one it removed comes back in its place. Where the edit and a later change met in the same
// value, the later change stays.
void undoEdit(OfficeState& now, const OfficeState& before, const OfficeState& after);

} // namespace store

} // namespace lnh
