// SPDX-License-Identifier: MIT
#include "batch.h"

#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "interruption.h"
#include "worker_threads.h"

namespace {

// What the workers share: each takes the next conversion not yet taken.
struct WorkQueue {
    const XpmModule *module;
    Conversion *conversions;
    size_t count;
    std::atomic<size_t> next;
};

void WorkThroughQueue(void *context) {
    WorkQueue *queue = static_cast<WorkQueue *>(context);
    // After a request to end, no conversion starts.
    while (!InterruptionSignal()) {
        size_t i = queue->next.fetch_add(1);
        if (i >= queue->count) return;
        RunConversion(*queue->module, &queue->conversions[i]);
    }
}

// The line on standard error that says how far the work has come; only the
// thread that runs RunConversions draws or prints anything.
struct ProgressLine {
    bool enabled;
    std::chrono::steady_clock::time_point start;
    size_t drawn;      // characters of the line now shown; 0 when none
    std::string text;  // what the line now says
};

void ClearProgress(ProgressLine *line) {
    if (line->drawn == 0) return;
    fprintf(stderr, "\r%s\r", std::string(line->drawn, ' ').c_str());
    line->drawn = 0;
    line->text.clear();
}

void DrawProgress(ProgressLine *line, const Conversion *conversions, size_t count) {
    auto elapsed = std::chrono::steady_clock::now() - line->start;
    long seconds = (long)std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    if (!line->enabled || seconds < 1) return;
    std::string text;
    if (count == 1) {
        text = "xpmconv: " + conversions[0].input_name + ": " + PhaseText(conversions[0].phase.load()) +
               ", " + std::to_string(seconds) + " s";
    } else {
        size_t done = 0, failed = 0;
        for (size_t i = 0; i < count; i++) {
            if (conversions[i].phase.load() != kPhaseDone) continue;
            done++;
            if (conversions[i].exit_code != kExitOk) failed++;
        }
        text = "xpmconv: " + std::to_string(done) + " of " + std::to_string(count) + " files done";
        if (failed) text += ", " + std::to_string(failed) + " failed";
        text += ", " + std::to_string(seconds) + " s";
    }
    if (text == line->text) return;
    line->text = text;
    // Blanks cover what is left of a longer line drawn before.
    size_t width = text.size();
    if (width < line->drawn) text += std::string(line->drawn - width, ' ');
    fprintf(stderr, "\r%s", text.c_str());
    line->drawn = width > line->drawn ? width : line->drawn;
}

// Prints the report of every conversion that has ended since the last call.
void PrintFinished(Conversion *conversions, size_t count, std::vector<bool> *printed, ProgressLine *line) {
    for (size_t i = 0; i < count && !InterruptionSignal(); i++) {
        if ((*printed)[i] || conversions[i].phase.load() != kPhaseDone) continue;
        (*printed)[i] = true;
        if (conversions[i].report.lines.empty()) continue;
        ClearProgress(line);
        fputs(conversions[i].report.lines.c_str(), stderr);
    }
}

}  // namespace

int RunConversions(const XpmModule &module, Conversion *conversions, size_t count, unsigned jobs,
                   bool progress, EndFunction end, void *end_context) {
    WorkQueue queue;
    queue.module = &module;
    queue.conversions = conversions;
    queue.count = count;
    queue.next.store(0);
    std::vector<bool> printed(count, false);
    ProgressLine line = {progress, std::chrono::steady_clock::now(), 0, ""};
    // Conversions run on workers even for one file, so that the thread that
    // takes a request to end is never inside one.
    WorkerThreads *workers = StartWorkers(jobs < count ? jobs : (unsigned)count, WorkThroughQueue, &queue);
    if (!workers) {
        WorkThroughQueue(&queue);
    } else {
        while (!WaitForWorkers(workers, 200)) {
            // Ended here, whatever a worker is waiting for: a return would
            // free what the workers are using.
            if (InterruptionSignal()) end(end_context);
            PrintFinished(conversions, count, &printed, &line);
            DrawProgress(&line, conversions, count);
        }
        JoinWorkers(workers);
    }
    if (InterruptionSignal()) end(end_context);
    PrintFinished(conversions, count, &printed, &line);
    ClearProgress(&line);
    int result = kExitOk;
    size_t failed = 0;
    for (size_t i = 0; i < count; i++) {
        if (conversions[i].exit_code == kExitOk) continue;
        if (failed++ == 0) result = conversions[i].exit_code;
    }
    if (count > 1 && failed > 0) {
        fprintf(stderr, "xpmconv: %s of %s files failed\n", std::to_string(failed).c_str(),
                std::to_string(count).c_str());
    }
    return result;
}
