#pragma once

// Who the process acts as. The tools are often run as root on folders that
// ordinary accounts control; PathControl decides which account a path
// belongs to, and these functions take on that account's rights.

#include <sys/types.h>

#include <memory>
#include <vector>

namespace KXSystem
{

// True when the process acts with root's rights.
[[nodiscard]] bool isActingAsRoot();

// How long an identity switch lasts.
enum class Switch
{
    forGood,        // real, effective and saved ids: root cannot be regained
    untilRestored   // effective ids only: ScopedIdentity may act as root again
};

// The groups the account `uid` acts with: those the account database lists
// for it, or `gid` alone for an account without an entry.
[[nodiscard]] std::vector<gid_t> groupsOf (uid_t uid, gid_t gid);

// From root, makes the process act as the account `uid`: its groups (from
// the account database; an account without an entry gets `gid` alone), then
// its group id, then its user id. Does nothing, and returns true, when the
// process does not act as root or `uid` is root. False when the switch
// failed: the caller must then stop before touching any file.
[[nodiscard]] bool actAs (uid_t uid, gid_t gid, Switch how);

// Acts as the account `uid` (root included) for the object's lifetime, then
// goes back to the identity the process had before. Needs a process whose
// earlier switches were made with Switch::untilRestored; otherwise, and when
// not run as root, it changes nothing. isActive() is false when the switch
// failed: the process then still acts as before, and the caller must not do
// the work. Should switching back fail, the process ends at once rather than
// go on with rights it was not meant to have.
class ScopedIdentity
{
public:
    ScopedIdentity (uid_t uid, gid_t gid);
    ~ScopedIdentity();

    ScopedIdentity (const ScopedIdentity&) = delete;
    ScopedIdentity& operator= (const ScopedIdentity&) = delete;

    [[nodiscard]] bool isActive() const { return active; }

private:
    struct Saved;
    std::unique_ptr<Saved> saved;   // null when nothing was switched
    bool active = false;
};

} // namespace KXSystem
