#pragma once
// Emptying a folder depth first and removing it: the one loop the removal and
// the shredder share. The caller enters the folder on a FolderStack and says
// what becomes of each entry; the walk lists each folder, hands the caller
// its entries one by one, goes into every folder the caller entered, and
// removes each folder from the one holding it once it is empty. It never
// recurses: its depth is bounded by memory, as the stack's is.
//
// A folder moved away while it is emptied is not the walk's to look for: not
// while the walk is in it (the stack no longer finds it where it was left),
// and not once it is empty (its name then holds nothing, or another object).
// Its remaining entries stay where they went, its name is not removed, and
// the caller hears of it, so the item it belongs to is told as changed rather
// than removed. The folder is held by its handle while it is removed, so a
// folder gone whole (removed by someone else once emptied, its link count 0)
// is told from one living on under another name. A folder removed whole
// that way, or found so when it is listed, is not a failure: it is done,
// by another.
#include <string>
#include <vector>

#include "platform/folder_stack.h"

class EmptyingWalk {
public:
    // What became of one entry, or of a folder that failed or moved away.
    enum class Step {
        done,     // dealt with: removed, or gone already
        gone,     // a folder removed whole by someone else before the walk could: done, by another
        failed,   // could not be dealt with: its folder is not listed again
        entered,  // a folder the caller entered on the stack: emptied next
        stop,     // the walk ends here and leaves the rest as it is
    };

    class Handler {
    public:
        virtual ~Handler() = default;
        // One entry of the current folder (the stack's current one).
        virtual Step entry(const std::string& name) = 0;
        // The current folder could not be listed (an empty name), or the
        // folder `name` of the current folder could not be removed; dirfd is
        // the folder where it happened.
        virtual Step failed(int error, int dirfd, const std::string& name) = 0;
        // The current folder (an empty name), or the folder `name` of the
        // current folder once emptied, was moved away.
        virtual Step movedAway(const std::string& name) = 0;
    };

    // listings: how often a folder is listed at most; it is listed again,
    // for entries made while it was emptied, only when its last listing went
    // without a failure.
    EmptyingWalk(FolderStack& stack, Handler& handler, int listings);

    // Empties the folder the caller has just entered on the stack and removes
    // it from the folder holding it, with every folder inside it. False when
    // the handler stopped the walk; the stack is then left where it stopped.
    bool run();
    // After run(): whether that folder was removed whole by someone else
    // (another removal emptying it at the same time) before the walk could
    // remove it itself, so what became of it is the other's doing.
    bool takenByAnother() const { return takenByAnother_; }

private:
    struct Folder {
        std::vector<std::string> names;  // listed, still to hand out
        size_t next = 0;
        int listings = 0;                // listings so far
        int failuresBefore = 0;          // failures counted when the last listing began
        bool lost = false;               // moved away, and the handler told so
    };

    Step count(Step step);
    // Lists the current folder when it is due a listing; false when it is done.
    bool list(Folder& folder, Step& step);
    // Removes the current folder, now empty, from the folder holding it.
    Step removeEmptied();

    FolderStack& stack_;
    Handler& handler_;
    const int listings_;
    std::vector<Folder> folders_;  // one per folder entered, deepest last
    int failures_ = 0;
    bool takenByAnother_ = false;
};
