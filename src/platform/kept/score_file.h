// The kept high scores as a file: FOLDER/scores, written through a temporary file in the
// same folder and renamed over it, with FOLDER/scores.lock locked around each read, merge
// and write. The folder is made when first needed.
#pragma once

#include <string>

#include "platform/kept/score_keeper.h"

namespace zarpel::kept {

class score_file final : public score_storage {
  public:
    explicit score_file(std::string folder);
    ~score_file() override;
    score_file(const score_file&) = delete;
    score_file& operator=(const score_file&) = delete;

    std::string where() const override { return path_; }
    bool lock(std::string& error) override;
    void unlock() override;
    result read(std::string& text, std::string& error) override;
    bool write(const std::string& text, std::string& error) override;
    bool set_aside(std::string& moved_to, std::string& error) override;

  private:
    std::string folder_;
    std::string path_;
#if defined(_WIN32)
    void* lock_handle_ = nullptr;
#else
    int lock_fd_ = -1;
#endif
};

}  // namespace zarpel::kept
