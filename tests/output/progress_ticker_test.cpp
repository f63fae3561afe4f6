// The progress ticker of the live-server writer: steps while it runs, one
// finish after it was stopped, and no step when it is stopped at once.
#include <gtest/gtest.h>

#include <thread>

#include "engine/progress_ticker.h"
#include "job_fakes.h"

namespace {

TEST(ProgressTicker, StepsUntilStoppedThenFinishesOnce) {
    {
        AppState app;
        RecordingFrameLink frame(app);
        ShowProgressThread ticker;
        ticker.Start(&frame);
        ticker.Stop();
        // Stopped before it could tick (or after one tick at most): one finish.
        ASSERT_FALSE(frame.Messages().empty());
        EXPECT_EQ(frame.Messages().back().wParam, kProgressFinish);
        int finishes = 0;
        for (const auto& m : frame.Messages()) finishes += m.wParam == kProgressFinish;
        EXPECT_EQ(finishes, 1);
    }
    {
        // Stopped by the window itself at its second step.
        AppState app;
        RecordingFrameLink frame(app);
        ShowProgressThread ticker;
        int steps = 0;
        frame.onSend = [&](unsigned) {
            if (++steps == 2) ticker.Stop();
        };
        // Stop from inside the ticker only clears the flag; the owner joins.
        ticker.Start(&frame);
        while (ticker.Running()) std::this_thread::yield();
        ticker.Stop();
        const auto messages = frame.Messages();
        ASSERT_EQ(messages.size(), 3u);
        EXPECT_EQ(messages[0].wParam, kProgressStep);
        EXPECT_EQ(messages[1].wParam, kProgressStep);
        EXPECT_EQ(messages[2].wParam, kProgressFinish);
    }
}

}  // namespace
