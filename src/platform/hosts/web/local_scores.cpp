/*
 * Keeps the high-score text as one item under key_ in the given local_storage, and maps its yes,
 * no and failed answers onto score_storage's read, missing and failed results. lock does no
 * locking. set_aside copies the text to the first free key_.damaged.N and only then removes the
 * original.
 */
#include "platform/hosts/web/local_scores.h"

#include <utility>

namespace zarpel::host::web {

local_scores::local_scores(local_storage& storage, std::string key)
    : storage_(storage), key_(std::move(key)) {}

std::string local_scores::where() const {
    return "this browser's storage (" + key_ + ")";
}

// This always succeeds and leaves error untouched.
bool local_scores::lock(std::string& /*error*/) {
    return true;
}

kept::score_storage::result local_scores::read(std::string& text, std::string& error) {
    switch (storage_.get(key_, text, error)) {
        case local_storage::found::yes:
            return result::read;
        case local_storage::found::no:
            return result::missing;
        case local_storage::found::failed:
            break;
    }
    return result::failed;
}

bool local_scores::write(const std::string& text, std::string& error) {
    // One item is replaced whole or not at all (a full storage refuses it).
    return storage_.set(key_, text, error);
}

// A missing item leaves error empty, so it gets its own message here.
bool local_scores::set_aside(std::string& moved_to, std::string& error) {
    std::string text;
    if (storage_.get(key_, text, error) != local_storage::found::yes) {
        if (error.empty()) error = "it is gone";
        return false;
    }
    // This tries names .damaged.1 through .damaged.999 and skips each one that exists: when .1 and
    // .2 are taken, the text goes to .3.
    for (int n = 1; n < 1000; ++n) {
        const std::string name = key_ + ".damaged." + std::to_string(n);
        std::string taken;
        switch (storage_.get(name, taken, error)) {
            case local_storage::found::yes:
                continue;
            case local_storage::found::failed:
                return false;
            case local_storage::found::no:
                break;
        }
        // Copied first: when the removal fails, both are there and nothing is lost.
        if (!storage_.set(name, text, error) || !storage_.remove(key_, error)) return false;
        moved_to = name;
        return true;
    }
    error = "no free name";
    return false;
}

}  // namespace zarpel::host::web
