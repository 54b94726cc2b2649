// The kept high scores in the browser: one item of the page's local storage holding the
// same text as the desktop's file, a damaged one moved to the first free "KEY.damaged.N".
//
// No lock across tabs: the program reads, merges and writes in one go on the page's one
// thread (it never waits in between), so another tab's save in the same browser process
// comes wholly before or after, and the merge on the table as just read keeps both scores.
#pragma once

#include <string>

#include "platform/kept/score_keeper.h"

namespace zarpel::host::web {

// The page's local storage, as far as the scores need it.
class local_storage {
  public:
    virtual ~local_storage() = default;
    enum class found { yes, no, failed };
    virtual found get(const std::string& key, std::string& value, std::string& error) = 0;
    virtual bool set(const std::string& key, const std::string& value, std::string& error) = 0;
    virtual bool remove(const std::string& key, std::string& error) = 0;
};

class local_scores final : public kept::score_storage {
  public:
    static constexpr const char* KEY = "zarpel.scores";

    explicit local_scores(local_storage& storage, std::string key = KEY);

    std::string where() const override;
    bool lock(std::string& error) override;
    void unlock() override {}
    result read(std::string& text, std::string& error) override;
    bool write(const std::string& text, std::string& error) override;
    bool set_aside(std::string& moved_to, std::string& error) override;

  private:
    local_storage& storage_;
    std::string key_;
};

}  // namespace zarpel::host::web
