#pragma once
// A scripted site job for tests of the dialogs that run jobs: it reports progress, asks, throws or
// closes as told, on the runner's worker, and records the answers it got.
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/siteoperation.h"

namespace Corvane::Testing {

class FakeJob : public SiteOperation {
public:
    struct Step {
        // Endless: progress calls with the text until one is answered false.
        enum Kind { Progress, Endless, Ask, Throw, Close } kind;
        std::string text;
        int value = 0; // percent or report code
    };

    explicit FakeJob(std::vector<Step> steps) : steps_(std::move(steps)) {}

    // count progress steps of 0, 100/count, ... then the report.
    static std::vector<Step> ProgressSteps(int count, int finalCode = 11) {
        std::vector<Step> steps;
        for (int i = 0; i < count; ++i)
            steps.push_back({Step::Progress, "item " + std::to_string(i + 1), i * 100 / count});
        steps.push_back({Step::Close, "", finalCode});
        return steps;
    }

    // The job body, for the runner. A false progress answer ends it with report 12, a Stop answer
    // likewise; a Throw step throws std::runtime_error with its text.
    void Run() {
        for (const Step& step : steps_) {
            switch (step.kind) {
            case Step::Progress:
                if (!ReportProgress(step.text, step.value)) {
                    stoppedAt = static_cast<int>(progressCalls.load());
                    ReportClose(12, "");
                    return;
                }
                ++progressCalls;
                break;
            case Step::Endless:
                while (ReportProgress(step.text, step.value))
                    ++progressCalls;
                stoppedAt = static_cast<int>(progressCalls.load());
                ReportClose(12, "");
                return;
            case Step::Ask: {
                const OverwriteAnswer answer = AskOverwrite(step.text, true);
                answers.push_back(static_cast<int>(answer));
                if (answer == OverwriteAnswer::Stop) {
                    ReportClose(12, "");
                    return;
                }
                break;
            }
            case Step::Throw:
                throw std::runtime_error(step.text);
            case Step::Close:
                ReportClose(step.value, step.text);
                return;
            }
        }
    }

    // Written on the worker; read after the runner has ended.
    std::atomic<int> progressCalls{0};
    int stoppedAt = -1; // progress answers that were true before the false one
    std::vector<int> answers;

private:
    std::vector<Step> steps_;
};

} // namespace Corvane::Testing
