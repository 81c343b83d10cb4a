#pragma once

// Who controls a path: every account that can change what some part of it
// leads to. A path is walked from "/" one component at a time, each folder
// opened relative to the one before without following links, and each link's
// text followed by the walk itself (at most 40 of them). At each step, the
// binding of a name in its folder can be changed by:
//   - the folder's owner;
//   - the members of the folder's group, when the group may write it;
//   - every account, when everyone may write it;
// except that in a sticky folder an existing entry can be changed only by the
// folder's owner and the entry's own owner.
// The folder the walk ends in counts as the work folder: whoever may create
// names in it (its owner, its group's members or everyone, by its write bits;
// the sticky bit does not guard names not yet there) controls what a tool
// creates there, a journal included.
//
// The decision (actor()):
//   - root alone controls the path: root acts;
//   - root and one account control it: that account acts;
//   - more accounts, or everyone: refused;
//   - refused too when an account acts but the work folder belongs to root
//     or to another account: a link of the account's that leads into a
//     folder it does not own (a transition), where the tool would otherwise
//     create or delete files in someone else's folder;
//   - and refused when an account acts but could not itself search every
//     folder the walk went through (its own folder inside a root-only one):
//     the walk's descriptors would otherwise reach what it cannot.
// A walk keeps its descriptors: every later step is taken relative to them,
// so that a name swapped after the walk changes nothing.

#include "Descriptor.h"

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace KXSystem
{

// The accounts (root left out) that control a path, and whether everyone does.
struct Control
{
    std::set<uid_t> accounts;
    bool everyone = false;

    // Adds whoever may write the file or folder with this owner, group and
    // mode: its owner, its group's members when group-writable, everyone
    // when world-writable.
    void addWriters (uid_t owner, gid_t group, mode_t mode);
};

class ControlledPath
{
public:
    // Walks the absolute path `path` (UTF-8) from "/". `inherited` is the
    // control of whatever chose this path (the file it was read from, say).
    static ControlledPath walk (const std::string& path, const Control& inherited = {});

    // How a tool reaches a path: walked as above when the process acts as
    // root, where who controls it decides who acts; otherwise the deepest
    // existing folder of it is opened by its path, as the process itself may
    // (links followed), and the process acts as itself.
    static ControlledPath reach (const std::string& path, const Control& inherited = {});

    // Walks the relative path `path` on from the deepest folder this walk
    // reached (which must not have ended at a leaf()), adding to its control.
    [[nodiscard]] ControlledPath walkFurther (const std::string& path) const;

    // False when the walk could not be made: a loop of links or more than 40,
    // a component that is no folder where one must be, a folder that could
    // not be opened, or a folder that changed while it was opened.
    [[nodiscard]] bool wasWalked() const { return folder.isValid(); }

    // The deepest folder reached (borrowed; valid while this object lives),
    // and the path's components that follow it. When the path led to an
    // entry that is no folder, leaf() is its name in folderDescriptor() and
    // missing() is empty. When a name was missing, missing() holds it and
    // the components after it, unvisited, and leaf() is empty.
    [[nodiscard]] int folderDescriptor() const { return folder.get(); }
    [[nodiscard]] const std::string& leaf() const { return leafName; }
    [[nodiscard]] const std::vector<std::string>& missing() const { return missingNames; }

    // The path's control so far, with the work folder's writers.
    [[nodiscard]] const Control& control() const { return pathControl; }

    // Who may act on the path, by the rules above. False when refused (or
    // not walked); otherwise `uid` and `gid` are who acts (0 for root; the
    // work folder's group for an account).
    // A path reached by its path rather than walked acts as the process itself.
    [[nodiscard]] bool actor (uid_t& uid, gid_t& gid) const;

    // True when `uid` may act here: actor() gives `uid`.
    [[nodiscard]] bool isActor (uid_t uid) const;

    // The path of the deepest folder reached, links resolved, as the walk
    // found it.
    [[nodiscard]] const std::string& folderPath() const { return resolved; }

private:
    ControlledPath() = default;
    void follow (std::vector<std::string> components);
    static ControlledPath openByPath (const std::string& path);

    Descriptor folder;
    std::string leafName;
    std::vector<std::string> missingNames;
    Control pathControl;
    uid_t owner = 0;
    gid_t group = 0;
    int linksFollowed = 0;
    std::string resolved;

    // Every folder the walk looked a name up in, or ended in.
    struct Passed { uid_t owner; gid_t group; mode_t mode; };
    std::vector<Passed> passed;
    bool walked = true;     // false when reached by path, not walked
};

} // namespace KXSystem
