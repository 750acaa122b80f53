// Stand-ins for everything the session talks to, so that its rules can be
// tested alone: a line that answers each request from a script and keeps
// every frame sent, an operator that answers questions by id and keeps what
// it was asked and told, and an in-memory place for the backups made before
// writes. No thread, no port, no clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "backup/backup_store.h"
#include "session/detector_line.h"
#include "session/detector_session.h"
#include "session/operator_questions.h"

namespace kelm9d::testing {

struct SentFrame {
    std::vector<std::uint8_t> bytes;
    Awaited awaited = Awaited::kNothing;
};

// One request's fate, in the order the requests come.
struct LineStep {
    LineAnswer answer;
    bool stopDuring = false;  // the program is asked to end while this exchange runs
};

inline LineStep Answered(const ParameterBlock& block) {
    LineStep step;
    step.answer.result = ExchangeResult::kAnswered;
    step.answer.block = block;
    return step;
}
// A frame sent whole, or acknowledged: no block in the answer.
inline LineStep Done() {
    return Answered(ParameterBlock{});
}
inline LineStep Ending(ExchangeResult result) {
    LineStep step;
    step.answer.result = result;
    return step;
}

class ScriptedLine final : public DetectorLine {
  public:
    void Then(LineStep step) { script_.push_back(step); }

    // A request beyond the script gets no answer.
    [[nodiscard]] LineAnswer Request(std::span<const std::uint8_t> frame, Awaited awaited,
                                     std::chrono::milliseconds /*timeout*/) override {
        sent_.push_back({std::vector<std::uint8_t>(frame.begin(), frame.end()), awaited});
        if (script_.empty()) {
            return {};
        }
        const LineStep step = script_.front();
        script_.pop_front();
        stop_ = stop_ || step.stopDuring;
        return step.answer;
    }
    void Pause(std::chrono::milliseconds /*duration*/) override {}
    [[nodiscard]] bool StopRequested() const override { return stop_; }

    void RequestStop() { stop_ = true; }
    [[nodiscard]] const std::vector<SentFrame>& Sent() const { return sent_; }

  private:
    std::deque<LineStep> script_;
    std::vector<SentFrame> sent_;
    bool stop_ = false;
};

// Answers No to every question it has no reply for.
class ScriptedOperator final : public SessionOperator {
  public:
    void Answer(QuestionId id, Reply reply) { replies_[id] = std::move(reply); }

    [[nodiscard]] Reply Ask(const Question& question) override {
        questions_.push_back(question);
        const auto found = replies_.find(question.id);
        return found == replies_.end() ? Reply{} : found->second;
    }
    void Tell(const Notice& notice) override { notices_.push_back(notice); }

    [[nodiscard]] const std::vector<Question>& Questions() const { return questions_; }
    [[nodiscard]] const std::vector<Notice>& Notices() const { return notices_; }

  private:
    std::map<QuestionId, Reply> replies_;
    std::vector<Question> questions_;
    std::vector<Notice> notices_;
};

// Keeps the backups made before writes in memory, or fails with `failWith`.
class MemoryBackups {
  public:
    std::string failWith;

    [[nodiscard]] BackupSettings Settings() {
        BackupSettings settings;
        settings.utcNow = [] { return std::string("2024-05-01T12:00:00Z"); };
        settings.saveBeforeWrite = [this](const Backup& backup) {
            SavedBackup result;
            if (!failWith.empty()) {
                result.error = failWith;
                return result;
            }
            saved_.push_back(backup);
            result.path = "memory/backup-" + std::to_string(saved_.size());
            return result;
        };
        return settings;
    }
    [[nodiscard]] const std::vector<Backup>& Saved() const { return saved_; }

  private:
    std::vector<Backup> saved_;
};

}  // namespace kelm9d::testing
